#pragma once
// Real helper processes for the tests: started with pipes on stdin and stdout,
// so a helper can signal ready with a line and be released by closing stdin.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

class TChildProcess {
public:
    explicit TChildProcess(const std::vector<std::string>& Arguments);
    TChildProcess(TChildProcess&& Other) noexcept;
    TChildProcess(const TChildProcess&) = delete;
    TChildProcess& operator=(const TChildProcess&) = delete;
    // Kills and reaps a child still running, so no test leaves one behind.
    ~TChildProcess();

    // One line of the child's stdout without its newline; empty at end of file.
    std::string ReadLine();
    // Everything the child writes until it closes stdout.
    std::string ReadAll();
    void CloseStdin();
    // Closes our end of its stdout: its next write fails (`| head -1`).
    void CloseStdout();
    void Kill(int Signal);
    // Waits for the child; its exit code, or 128 + signal when killed.
    int Wait();
    pid_t Pid() const { return FPid; }

private:
    // One read of the child's stdout: the bytes read, 0 at its end, below 0
    // on an error.
    long ReadChunk(char* Into, std::size_t Room);

    pid_t FPid = -1;
    int FStdin = -1;
    int FStdout = -1;
    std::string FBuffered;
    // The process's handle on Windows, where an id alone does not keep it.
    std::intptr_t FHandle = 0;
};

struct TRunResult {
    int ExitCode;
    std::string Output;
};

// Runs a command to its end with stdin closed and returns what it printed.
TRunResult RunToEnd(const std::vector<std::string>& Arguments);

}  // namespace testing_support
