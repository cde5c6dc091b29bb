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
std::string AnsiFromWide(std::wstring_view Text) { return FromWide(CP_ACP, WC_NO_BEST_FIT_CHARS, Text); }

}  // namespace platform
