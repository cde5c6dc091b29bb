// What a child process's output looks like to a test, the same on every
// system; starting, stopping and reading are per system
// (ChildProcess_posix.cpp, ChildProcess_win.cpp).

#include "ChildProcess.h"

#include <utility>

namespace testing_support {

std::string TChildProcess::ReadLine() {
    for (;;) {
        const auto newline = FBuffered.find('\n');
        if (newline != std::string::npos) {
            std::string line = FBuffered.substr(0, newline);
            FBuffered.erase(0, newline + 1);
            return line;
        }
        char chunk[256];
        const long got = ReadChunk(chunk, sizeof chunk);
        if (got <= 0) return std::exchange(FBuffered, {});
        FBuffered.append(chunk, static_cast<std::size_t>(got));
    }
}

std::string TChildProcess::ReadAll() {
    char chunk[4096];
    long got;
    while ((got = ReadChunk(chunk, sizeof chunk)) > 0) FBuffered.append(chunk, static_cast<std::size_t>(got));
    return std::exchange(FBuffered, {});
}

TRunResult RunToEnd(const std::vector<std::string>& Arguments) {
    TChildProcess child(Arguments);
    child.CloseStdin();
    std::string output = child.ReadAll();
    const int exitCode = child.Wait();
    return {exitCode, std::move(output)};
}

}  // namespace testing_support
