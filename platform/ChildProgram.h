#pragma once
// Starting another program and waiting for it, for kyoyu-block's bridge,
// which holds its blocks for as long as the program runs. One
// implementation per system (ChildProgram_posix.cpp, ChildProgram_win.cpp).

#include <string>
#include <vector>

namespace platform {

// Runs Arguments (the program, found on PATH as a shell finds it, then its
// arguments) with our standard streams and environment, and waits until it
// ends (on Windows, until every process it started has ended too, as a
// launcher's game): its exit status, or for one ended by a signal 128 plus
// its number, as a shell gives it. A request to stop that comes meanwhile
// is passed on to the program (SIGTERM on POSIX; on Windows the console's
// events reach it themselves), and the wait goes on until it ends. On Windows it ends
// too if we are ended first (under Wine, by SIGTERM). Empty Why when it
// ran; otherwise why it could not be started, and the result is 127 (as a
// shell's for a program it cannot find).
int RunProgram(const std::vector<std::string>& Arguments, std::string& Why);

}  // namespace platform
