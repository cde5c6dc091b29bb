/*
 * Starts helper programs with CreateProcessA on two anonymous pipes, which are then used through C
 * runtime descriptors. The constructor joins the arguments into the one command line that Windows
 * takes, hands the child its pipe ends and keeps ours. FHandle, not the pid, says whether there is
 * still a process to end or wait for: Wait takes it, closes it and leaves 0, and from then on Kill
 * and the destructor leave the process alone.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <stdexcept>
#include <utility>

namespace testing_support {
namespace {

// One argument as the C runtime's command-line parser reads it back.
std::string Quoted(const std::string& Argument) {
    // An empty argument needs its quotes, or it would vanish from the command line.
    if (!Argument.empty() && Argument.find_first_of(" \t\"") == std::string::npos) return Argument;
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (const char c : Argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are escapes only before a quote, so a run is held back until the next
        // character is known. Before a quote it is doubled, with one more for the quote itself: in
        // a\"b one backslash becomes three, a\\\"b. Before another character it stays as it is.
        quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, '\\');
    return quoted + "\"";
}

// A pipe whose one end the child inherits.
void MakePipe(HANDLE& ReadEnd, HANDLE& WriteEnd, bool ChildReads) {
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    if (!CreatePipe(&ReadEnd, &WriteEnd, &inherited, 0)) throw std::runtime_error("pipe failed");
    // Both ends are created inheritable. Ours must not stay so, or the child would hold the write
    // end of its own stdin and see no end of file after CloseStdin.
    SetHandleInformation(ChildReads ? WriteEnd : ReadEnd, HANDLE_FLAG_INHERIT, 0);
}

HANDLE AsHandle(std::intptr_t Handle) { return reinterpret_cast<HANDLE>(Handle); }

}  // namespace

// The program is looked for first beside the running test, as Windows does.
TChildProcess::TChildProcess(const std::vector<std::string>& Arguments) {
    HANDLE inRead, inWrite, outRead, outWrite;
    MakePipe(inRead, inWrite, true);
    MakePipe(outRead, outWrite, false);
    std::string commandLine;
    for (const std::string& argument : Arguments) {
        if (!commandLine.empty()) commandLine += ' ';
        commandLine += Quoted(argument);
    }

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inRead;
    startup.hStdOutput = outWrite;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    const BOOL started =
        CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    CloseHandle(inRead);
    // Held open here, this end would keep ReadAll from ever finishing.
    CloseHandle(outWrite);
    // The descriptors take over the handles, so _close closes both. Binary mode leaves CR LF as
    // the child wrote it.
    FStdin = _open_osfhandle(reinterpret_cast<std::intptr_t>(inWrite), _O_WRONLY | _O_BINARY);
    FStdout = _open_osfhandle(reinterpret_cast<std::intptr_t>(outRead), _O_RDONLY | _O_BINARY);
    if (!started) throw std::runtime_error("cannot start " + Arguments[0]);
    CloseHandle(process.hThread);
    FPid = static_cast<pid_t>(process.dwProcessId);
    FHandle = reinterpret_cast<std::intptr_t>(process.hProcess);
}

TChildProcess::TChildProcess(TChildProcess&& Other) noexcept
    : FPid(std::exchange(Other.FPid, -1)),
      FStdin(std::exchange(Other.FStdin, -1)),
      FStdout(std::exchange(Other.FStdout, -1)),
      FBuffered(std::move(Other.FBuffered)),
      FHandle(std::exchange(Other.FHandle, 0)) {}

TChildProcess::~TChildProcess() {
    if (FHandle != 0) {
        Kill(9);
        Wait();
    }
    CloseStdin();
    if (FStdout >= 0) _close(FStdout);
}

long TChildProcess::ReadChunk(char* Into, std::size_t Room) { return _read(FStdout, Into, static_cast<unsigned>(Room)); }

void TChildProcess::CloseStdin() {
    if (FStdin >= 0) _close(std::exchange(FStdin, -1));
}

void TChildProcess::CloseStdout() {
    if (FStdout >= 0) _close(std::exchange(FStdout, -1));
}

// No signals on Windows: any signal ends the process at once, as SIGKILL
// would, with 128 + signal as its exit code.
void TChildProcess::Kill(int Signal) {
    if (FHandle != 0) TerminateProcess(AsHandle(FHandle), static_cast<UINT>(128 + Signal));
}

int TChildProcess::Wait() {
    if (FHandle == 0) return -1;
    // Taken out first, so the handle is closed once and a second Wait returns -1.
    const HANDLE process = AsHandle(std::exchange(FHandle, 0));
    FPid = -1;
    DWORD exitCode = 0;
    const bool ended = WaitForSingleObject(process, INFINITE) == WAIT_OBJECT_0 && GetExitCodeProcess(process, &exitCode);
    CloseHandle(process);
    return ended ? static_cast<int>(exitCode) : -1;
}

}  // namespace testing_support
