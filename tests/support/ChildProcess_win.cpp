#include "ChildProcess.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <stdexcept>
#include <utility>

namespace testing_support {
namespace {

// One argument as the C runtime's command-line parser reads it back.
std::string Quoted(const std::string& argument) {
    if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) return argument;
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, '\\');
    return quoted + "\"";
}

// A pipe whose one end the child inherits.
void MakePipe(HANDLE& read, HANDLE& write, bool childReads) {
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    if (!CreatePipe(&read, &write, &inherited, 0)) throw std::runtime_error("pipe failed");
    SetHandleInformation(childReads ? write : read, HANDLE_FLAG_INHERIT, 0);
}

HANDLE AsHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

// The program is looked for first beside the running test, as Windows does.
TChildProcess::TChildProcess(const std::vector<std::string>& argv) {
    HANDLE inRead, inWrite, outRead, outWrite;
    MakePipe(inRead, inWrite, true);
    MakePipe(outRead, outWrite, false);
    std::string commandLine;
    for (const std::string& argument : argv) {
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
    CloseHandle(outWrite);
    stdin_ = _open_osfhandle(reinterpret_cast<std::intptr_t>(inWrite), _O_WRONLY | _O_BINARY);
    stdout_ = _open_osfhandle(reinterpret_cast<std::intptr_t>(outRead), _O_RDONLY | _O_BINARY);
    if (!started) throw std::runtime_error("cannot start " + argv[0]);
    CloseHandle(process.hThread);
    pid_ = static_cast<pid_t>(process.dwProcessId);
    handle_ = reinterpret_cast<std::intptr_t>(process.hProcess);
}

TChildProcess::TChildProcess(TChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      stdin_(std::exchange(other.stdin_, -1)),
      stdout_(std::exchange(other.stdout_, -1)),
      buffered_(std::move(other.buffered_)),
      handle_(std::exchange(other.handle_, 0)) {}

TChildProcess::~TChildProcess() {
    if (handle_ != 0) {
        Kill(9);
        Wait();
    }
    CloseStdin();
    if (stdout_ >= 0) _close(stdout_);
}

std::string TChildProcess::ReadLine() {
    for (;;) {
        const auto newline = buffered_.find('\n');
        if (newline != std::string::npos) {
            std::string line = buffered_.substr(0, newline);
            buffered_.erase(0, newline + 1);
            // Console programs end their lines with CR LF.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return line;
        }
        char chunk[256];
        const int got = _read(stdout_, chunk, sizeof chunk);
        if (got <= 0) return std::exchange(buffered_, {});
        buffered_.append(chunk, static_cast<std::size_t>(got));
    }
}

std::string TChildProcess::ReadAll() {
    char chunk[4096];
    int got;
    while ((got = _read(stdout_, chunk, sizeof chunk)) > 0) buffered_.append(chunk, static_cast<std::size_t>(got));
    return std::exchange(buffered_, {});
}

void TChildProcess::CloseStdin() {
    if (stdin_ >= 0) _close(std::exchange(stdin_, -1));
}

// No signals on Windows: any signal ends the process at once, as SIGKILL
// would, with 128 + signal as its exit code.
void TChildProcess::Kill(int signal) {
    if (handle_ != 0) TerminateProcess(AsHandle(handle_), static_cast<UINT>(128 + signal));
}

int TChildProcess::Wait() {
    if (handle_ == 0) return -1;
    const HANDLE process = AsHandle(std::exchange(handle_, 0));
    pid_ = -1;
    DWORD exitCode = 0;
    const bool ended = WaitForSingleObject(process, INFINITE) == WAIT_OBJECT_0 && GetExitCodeProcess(process, &exitCode);
    CloseHandle(process);
    return ended ? static_cast<int>(exitCode) : -1;
}

TRunResult RunToEnd(const std::vector<std::string>& argv) {
    TChildProcess child(argv);
    child.CloseStdin();
    std::string output = child.ReadAll();
    const int exitCode = child.Wait();
    return {exitCode, std::move(output)};
}

}  // namespace testing_support
