#pragma once
// kyoyu-block as the tests run it, at KYOYU_BLOCK_PATH: its command lines,
// and holders in processes of their own.

#include <string>
#include <utility>
#include <vector>

#include "ChildProcess.h"

namespace testing_support {

// kyoyu-block's command line for the block Name, with Arguments after it.
inline std::vector<std::string> BlockCommand(const std::string& Name, std::vector<std::string> Arguments) {
    std::vector<std::string> commandLine = {KYOYU_BLOCK_PATH, "--name", Name};
    commandLine.insert(commandLine.end(), Arguments.begin(), Arguments.end());
    return commandLine;
}

// A `kyoyu-block hold` in its own process, with Options before the command:
// it prints its arrival number once attached and stays until its stdin closes.
struct THolder {
    TChildProcess Process;
    std::string Arrival;

    explicit THolder(const std::string& Name, std::vector<std::string> Options = {})
        : Process(BlockCommand(Name, [&] {
              Options.push_back("hold");
              return std::move(Options);
          }())),
          Arrival(Process.ReadLine()) {}

    THolder(THolder&&) = default;
    // Released, not killed, so that no test leaves a stale block behind.
    ~THolder() { Release(); }

    // Closes its stdin and waits: its exit code.
    int Release() {
        Process.CloseStdin();
        return Process.Wait();
    }

    // Ends it at once, as SIGKILL (9) does; on Windows as TerminateProcess.
    void Kill() {
        Process.Kill(9);
        Process.Wait();
    }
};

}  // namespace testing_support
