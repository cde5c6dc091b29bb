// A stand-in for a game's launcher: starts the program of its command line
// (the rest of its own) and ends at once, status 4, without waiting for it.
//   kyoyu-stand-in-launcher.exe PROGRAM [ARGUMENT...]
// Prints "launched" once the program is started.

#include <windows.h>

#include <string>

#include "PlainStreams_win.h"

int main() {
    // Our own command line past our name, quoted as it was given.
    std::wstring line = GetCommandLineW();
    const bool quoted = !line.empty() && line[0] == L'"';
    std::size_t rest = quoted ? line.find(L'"', 1) + 1 : line.find(L' ');
    if (rest == std::wstring::npos || rest >= line.size()) return 2;
    rest = line.find_first_not_of(L' ', rest);
    std::wstring program = line.substr(rest);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(nullptr, program.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &started))
        return 1;
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    test_programs::Say("launched\n");
    return 4;
}
