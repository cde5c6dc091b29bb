#pragma once
// Conversions between the system's multi-byte texts and the UTF-16 of the W
// APIs, on Windows: UTF-8 (the form descriptions) and the ANSI code page
// (the texts of boxes, blocks and arguments).

#include <string>
#include <string_view>

namespace platform {

std::wstring WideFromUtf8(std::string_view Text);
std::string Utf8FromWide(std::wstring_view Text);
std::wstring WideFromAnsi(std::string_view Text);
// A character the ANSI code page lacks becomes its default character ("?"),
// never a look-alike it has: under 1252 "Ω" is "?", not "O", and "ＡＢＣ"
// is "???", not "ABC"; a character beyond the Basic Multilingual Plane that
// the page lacks ("😀") is one "?", not one for each half of its pair.
std::string AnsiFromWide(std::wstring_view Text);

}  // namespace platform
