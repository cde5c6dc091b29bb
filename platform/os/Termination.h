#pragma once
// Requests to stop the program: on POSIX the signals SIGTERM (the system
// shutting down, or `kill`), SIGINT and SIGHUP; on Windows the console's
// control events (Ctrl+C, Ctrl+Break, the console closing, logging off,
// shutting down). kyoyu-block and the window's application object take them
// the same way, so that a holder always leaves through its destructor and
// counts itself out. A signal that was ignored when the program started (as
// under nohup) stays ignored. One implementation per system
// (Termination_posix.cpp, Termination_win.cpp), and the start-up order that
// both share in Termination.cpp.

#include <cstdint>
#include <functional>

namespace platform {

// Called by StartProgram, before attaching and before the program starts
// any thread (threads take the signal mask they are made with): from now on
// a request to stop no longer ends the process at once. It is noted instead, for
// WaitForRelease or an event loop's StopRequestWaitable, and a short command
// simply finishes first. Writing to a closed output, or past a file size
// limit, no longer ends the process either (SIGPIPE and SIGXFSZ on POSIX):
// the call fails, and the caller reports it.
void DeferTermination();

// What every program of ours calls first in main, before anything is opened
// or attached and before any thread starts: OpenClosedStandardStreams (see
// StandardStreams.h), so that nothing opened later takes a standard
// stream's number, then TakeUserLocale (see Messages.h), then
// DeferTermination.
void StartProgram();

// Waits until a request to stop arrives or standard input ends. A terminal
// (a console) is not read: what is typed there is for the shell's job in
// front, and a job in the background that read it would be stopped by the
// terminal (under Wine, by the console's reads). Its end is then no
// request; only a request to stop (Ctrl+C, kill) ends the wait. Ready runs
// once the wait watches all this, before it waits: what it prints tells a
// peer that from now on it may end the input or ask the program to stop.
void WaitForRelease(const std::function<void()>& Ready);

// Waits up to Milliseconds, or less, for a request to stop; true once one
// has arrived (also before the call). Standard input is not looked at: a
// command that follows a block ends only when asked to.
bool WaitForStopRequest(std::uint32_t Milliseconds);

// For an event loop, called once on the thread that runs it: the object
// that becomes ready when a request to stop arrives, a descriptor to watch
// for reading on POSIX, an event handle to wait for on Windows. The calling
// thread takes the requests from now on. kNoStopWaitable when none could be
// made; requests are then still noted, but nothing wakes the loop.
constexpr std::intptr_t kNoStopWaitable = -1;
std::intptr_t StopRequestWaitable();

// Whether a request to stop has arrived since the last call; makes the
// waitable not ready again.
bool TakeStopRequest();

}  // namespace platform
