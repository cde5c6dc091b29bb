#pragma once
// Conversions between the toolkit's strings and the UTF-16 of the W APIs:
// descriptions are UTF-8, the toolkit's texts are in the ANSI code page.

#include <string>
#include <string_view>

namespace toolkit {

std::wstring WideFromUtf8(std::string_view Text);
std::string Utf8FromWide(std::wstring_view Text);
std::wstring WideFromAnsi(std::string_view Text);
// Characters the ANSI code page lacks become its default character ("?").
std::string AnsiFromWide(std::wstring_view Text);

}  // namespace toolkit
