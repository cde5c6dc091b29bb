#pragma once
// The signals that ask a program to stop on POSIX: those the program takes
// as a request (Termination_posix.cpp), and those a bridge hands on to the
// program it started (ChildProgram_posix.cpp). Private to platform/.

#include <csignal>

namespace platform {

inline constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

}  // namespace platform
