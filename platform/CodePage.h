#pragma once
// The system's multi-byte code page, in which texts are stored in blocks:
// UTF-8 on POSIX, the ANSI code page on Windows.

#include <cstddef>
#include <string_view>

namespace platform {

// The length of the longest start of Text that has at most Room bytes and
// does not end inside a character of the code page.
std::size_t FitCharacters(std::string_view Text, std::size_t Room);

}  // namespace platform
