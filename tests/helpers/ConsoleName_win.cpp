// Prints the console that this process's parameters name, as Wine's
// kernelbase reads it: "console: none", or its value in hex. With
// --detached, starts PROGRAM instead without a console (DETACHED_PROCESS),
// with our standard handles, and ends with its status when it ends.
//   kyoyu-console-name.exe [--detached PROGRAM [ARGUMENT...]]

#include <windows.h>
#include <winternl.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "PlainStreams_win.h"

namespace {

int StartDetached(std::wstring Program) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(nullptr, Program.data(), nullptr, nullptr, TRUE, DETACHED_PROCESS, nullptr, nullptr, &startup,
                        &started))
        return 126;
    WaitForSingleObject(started.hProcess, INFINITE);
    DWORD status = 1;
    GetExitCodeProcess(started.hProcess, &status);
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return static_cast<int>(status);
}

}  // namespace

int main() {
    // Our own command line past our name, quoted as it was given.
    const std::wstring line = GetCommandLineW();
    const bool quoted = !line.empty() && line[0] == L'"';
    const std::size_t end = quoted ? line.find(L'"', 1) + 1 : line.find(L' ');
    const std::size_t rest = end == std::wstring::npos ? std::wstring::npos : line.find_first_not_of(L' ', end);
    if (rest != std::wstring::npos) {
        const std::wstring option = L"--detached ";
        if (line.compare(rest, option.size(), option) != 0) return 2;
        return StartDetached(line.substr(rest + option.size()));
    }
    using TCurrentPeb = PEB*(WINAPI*)();
    const auto currentPeb = reinterpret_cast<TCurrentPeb>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetCurrentPeb")));
    if (currentPeb == nullptr) return 1;
    // The first field after the parameters' 16 bytes of sizes and flags.
    const void* console = currentPeb()->ProcessParameters->Reserved2[0];
    char said[64];
    if (console == nullptr)
        std::snprintf(said, sizeof said, "console: none\n");
    else
        std::snprintf(said, sizeof said, "console: %llx\n",
                      static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(console)));
    test_programs::Say(said);
    return 0;
}
