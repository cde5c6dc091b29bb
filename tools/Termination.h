#pragma once
// How kyoyu-block meets the system's requests to stop, so that a holder
// always leaves through its destructor and counts itself out. One
// implementation per system (Termination_posix.cpp, Termination_win.cpp).

namespace tools {

// Called first, before attaching: from now on a request to stop (a signal on
// POSIX; Ctrl+C, Ctrl+Break or the console closing on Windows) no longer
// ends the process at once, but ends WaitForRelease, and a short command
// simply finishes first. Writing to a closed output no longer ends the
// process either (SIGPIPE on POSIX): the write fails, and the command reports
// it after detaching.
void DeferTermination();

// Waits until standard input closes or a request to stop arrives.
void WaitForRelease();

}  // namespace tools
