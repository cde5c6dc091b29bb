#pragma once
// What the neutral WaitForRelease (Termination.cpp) asks of each system
// (Termination_posix.cpp, Termination_win.cpp). Private to platform/.

namespace platform {

// Whether standard input is a terminal (on Windows, a console): typed by a
// person, for whichever job the shell runs in front.
bool InputIsATerminal();

// Begins to watch for a request to stop and, when WatchInput, for the end of
// standard input; returns once both are watched, so that nothing said after
// it can race the watch's start.
void StartReleaseWatch(bool WatchInput);

// Waits until what StartReleaseWatch watches says to leave.
void AwaitRelease(bool WatchInput);

}  // namespace platform
