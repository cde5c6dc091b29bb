#pragma once
// The system's multi-byte code page, in which texts are stored in blocks:
// UTF-8 on POSIX, the ANSI code page on Windows; and the user's own
// encoding, in which a command line gives texts and reads them back: the
// locale's on POSIX, the ANSI code page again on Windows.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The length of the longest start of Text that has at most Room bytes and
// does not end inside a character of the code page.
std::size_t FitCharacters(std::string_view Text, std::size_t Room);

// Takes the user's encoding from the environment (the locale on POSIX);
// false, with Why, when its texts cannot be converted to the code page's.
// Called once, before the two conversions below.
bool UseUserEncoding(std::string& Why);

// Text the user gave, in the code page; empty when it is not valid in the
// user's encoding.
std::optional<std::string> BlockTextFromUser(std::string_view Text);

// A block's text in the user's encoding: a character that encoding lacks,
// and a byte that is no character of the code page, becomes "?".
std::string UserTextFromBlock(std::string_view Text);

}  // namespace platform
