#pragma once
// Commands run through the POSIX shell, for what only a shell gives:
// redirections, closed pipes, endless input.

#include <string>
#include <vector>

#include "ChildProcess.h"

namespace testing_support {

// The command line quoted for sh (arguments hold no single quote).
inline std::string Quoted(const std::vector<std::string>& Arguments) {
    std::string line;
    for (const std::string& argument : Arguments) line += "'" + argument + "' ";
    return line;
}

// Runs the command through sh with `Redirections` after it (e.g.
// "2>/dev/null | true").
inline TRunResult Shell(const std::vector<std::string>& Arguments, const std::string& Redirections) {
    return RunToEnd({"/bin/sh", "-c", "exec " + Quoted(Arguments) + Redirections});
}

// What the command writes to stderr (its stdout dropped), and its exit code.
inline TRunResult StderrOf(const std::vector<std::string>& Arguments) { return Shell(Arguments, "2>&1 >/dev/null"); }

}  // namespace testing_support
