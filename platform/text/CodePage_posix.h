#pragma once
// On POSIX also the block's texts to and from UTF-8, for the window
// toolkit's backend, whose texts are Unicode; in CodePage_posix.cpp with the
// rest of the code page.

#include <string>
#include <string_view>

namespace platform {

// Text in the block's encoding: a character it lacks becomes "?".
std::string BlockTextFromUtf8(std::string_view Text);

// A block's text in UTF-8: a byte that is no character of the block's
// encoding becomes "?".
std::string Utf8TextFromBlock(std::string_view Text);

}  // namespace platform
