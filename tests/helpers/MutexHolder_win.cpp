// A process that takes a block's text mutex and keeps it: it prints "held"
// once it owns it, and releases it when its stdin closes. Killed instead, it
// leaves the mutex abandoned, as a holder killed in the middle of a copy.
//   kyoyu-mutex-holder.exe NAME

#include <windows.h>

#include <string>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    // The block's mutex is named after the block (see NamedMapping_win.cpp).
    const HANDLE mutex = CreateMutexA(nullptr, FALSE, (std::string(argv[1]) + "/text").c_str());
    if (mutex == nullptr || WaitForSingleObject(mutex, INFINITE) == WAIT_FAILED) return 1;
    // Straight to the handle: the C runtime's text mode would end the line in CR LF.
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "held\n", 5, &written, nullptr);
    char discard[64];
    DWORD got = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), discard, sizeof discard, &got, nullptr) && got > 0) {
    }
    ReleaseMutex(mutex);
    return 0;
}
