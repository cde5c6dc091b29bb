#include "WideText_win.h"

#include <windows.h>

namespace platform {
namespace {

std::wstring ToWide(UINT CodePage, std::string_view Text) {
    if (Text.empty()) return {};
    const int size = static_cast<int>(Text.size());
    const int length = MultiByteToWideChar(CodePage, 0, Text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CodePage, 0, Text.data(), size, wide.data(), length);
    return wide;
}

std::string FromWide(UINT CodePage, DWORD Flags, std::wstring_view Text) {
    if (Text.empty()) return {};
    const int size = static_cast<int>(Text.size());
    const int length = WideCharToMultiByte(CodePage, Flags, Text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CodePage, Flags, Text.data(), size, bytes.data(), length, nullptr, nullptr);
    return bytes;
}

}  // namespace

std::wstring WideFromUtf8(std::string_view Text) { return ToWide(CP_UTF8, Text); }
std::string Utf8FromWide(std::wstring_view Text) { return FromWide(CP_UTF8, 0, Text); }
std::wstring WideFromAnsi(std::string_view Text) { return ToWide(CP_ACP, Text); }
// WideCharToMultiByte takes each half of a surrogate pair for a character of
// its own, and a page that lacks the character gives two default characters
// for it. A page of one or two bytes a character holds nothing beyond the
// Basic Multilingual Plane, so each pair becomes U+FFFD first, which such a
// page lacks too: one character, one "?", as iconv gives on Linux. Pages of
// longer characters (UTF-8, GB18030) hold every character, pairs included,
// and take no best-fit flag.
std::string AnsiFromWide(std::wstring_view Text) {
    CPINFO page{};
    if (!GetCPInfo(CP_ACP, &page) || page.MaxCharSize > 2) return FromWide(CP_ACP, 0, Text);
    std::wstring whole;
    whole.reserve(Text.size());
    for (std::size_t i = 0; i < Text.size(); ++i) {
        if (IS_HIGH_SURROGATE(Text[i]) && i + 1 < Text.size() && IS_LOW_SURROGATE(Text[i + 1])) {
            whole.push_back(L'\xFFFD');
            ++i;
        } else {
            whole.push_back(Text[i]);
        }
    }
    return FromWide(CP_ACP, WC_NO_BEST_FIT_CHARS, whole);
}

}  // namespace platform
