#pragma once
// The standard streams as the Windows test programs use them: written and
// read straight through their handles, as a program that knows nothing of
// ours would.

#include <windows.h>

#include <string>

namespace test_programs {

// Straight to the handle: the C runtime's text mode would end lines in CR LF.
inline void Say(const std::string& Text) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), Text.data(), static_cast<DWORD>(Text.size()), &written, nullptr);
}

inline void WaitForStdinToClose() {
    char discard[64];
    DWORD got = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), discard, sizeof discard, &got, nullptr) && got > 0) {
    }
}

}  // namespace test_programs
