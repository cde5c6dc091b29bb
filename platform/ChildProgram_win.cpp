// The program shares our console, so its control events reach it as they
// reach us; the wait is for the process alone. Its command line is quoted by
// the rule CommandLineToArgvW and the C runtime read it back with.

#include "ChildProgram.h"

#include <windows.h>

#include "NamedMappingSystem.h"
#include "OwnedHandle_win.h"
#include "WideText_win.h"

namespace platform {
namespace {

// One argument as the command line holds it: quoted when it has a space, a
// tab or a quote, or is empty; a backslash run is doubled only before a quote.
std::wstring Quoted(const std::wstring& Argument) {
    if (!Argument.empty() && Argument.find_first_of(L" \t\"") == std::wstring::npos) return Argument;
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t character : Argument) {
        if (character == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(character == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += character;
    }
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

}  // namespace

int RunProgram(const std::vector<std::string>& Arguments, std::string& Why) {
    Why.clear();
    std::wstring commandLine;
    for (const std::string& argument : Arguments) {
        if (!commandLine.empty()) commandLine += L' ';
        commandLine += Quoted(WideFromAnsi(argument));
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &started)) {
        Why = "cannot start " + Arguments.front() + ": " + SystemWords(static_cast<int>(GetLastError()));
        return 127;
    }
    const TOwnedHandle process = Owned(started.hProcess);
    const TOwnedHandle thread = Owned(started.hThread);
    WaitForSingleObject(process.Get(), INFINITE);
    DWORD status = 0;
    if (!GetExitCodeProcess(process.Get(), &status)) return 1;
    return static_cast<int>(status);
}

}  // namespace platform
