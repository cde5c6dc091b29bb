#pragma once
// Starting another program and waiting for it, for kyoyu-block's bridge,
// which holds its blocks for as long as the program runs. One
// implementation per system (ChildProgram_posix.cpp, ChildProgram_win.cpp).

#include <string>
#include <vector>

#include "Result.h"

namespace platform {

// Runs Arguments (the program, found on PATH as a shell finds it, then its
// arguments) with our standard streams and environment, and waits until it
// ends: its exit status, or for one ended by a signal 128 plus its number,
// as a shell gives it. A request to stop that comes meanwhile is passed on
// to the program (SIGTERM on POSIX; on Windows the console's events reach
// it themselves), and the wait goes on until it ends. The wait is also for
// every process the program started (a launcher's game): on POSIX its
// descendants, which the request reaches too, and which all end if we are
// ended first, by any signal; on Windows its job, which ends too if we are
// ended first (under Wine, by SIGTERM). The failure, when it could not be
// started, says why.
TResult<int> RunProgram(const std::vector<std::string>& Arguments);

}  // namespace platform
