#pragma once
// What Linux's /proc tells of another process's state, for tests that wait
// until a child is stuck where the case needs it.

#include <sys/types.h>

#include <fstream>
#include <string>

namespace testing_support {

// The state letter of a process (R, S, Z, ...), '?' once it is gone.
inline char StateOf(pid_t Pid) {
    std::ifstream stat("/proc/" + std::to_string(Pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t end = line.rfind(')');
    return end == std::string::npos || end + 2 >= line.size() ? '?' : line[end + 2];
}

// Whether the process sleeps in a write into a full pipe.
inline bool WaitsOnAFullPipe(pid_t Pid) {
    std::ifstream wchan("/proc/" + std::to_string(Pid) + "/wchan");
    std::string where;
    wchan >> where;
    return where.find("pipe_write") != std::string::npos;
}

}  // namespace testing_support
