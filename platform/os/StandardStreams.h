#pragma once
// The standard streams as the programs need them on every system: never
// another file's descriptor, and the block's bytes printed as they are. One
// implementation per system (StandardStreams_posix.cpp, StandardStreams_win.cpp).

#include <cstdio>

namespace platform {

// Called by StartProgram (Termination.h), before anything is opened: a
// standard stream that the program was started without (`>&-`) is opened on
// the null device, so that no file opened later (a block's object) takes its
// number and receives what is printed to it.
void OpenClosedStandardStreams();
// Whether standard output was closed when the program started (and so goes
// to the null device): for a command whose output is all it does.
bool StartedWithoutOutput();

// Called before anything is printed: standard output passes every byte as
// it is, so a CR LF stored in the block is printed as CR LF, not doubled.
void UseByteExactOutput();

// A temporary file, read-write and binary, for output that waits while
// standard output takes it: in the user's own temporary folder, gone once
// closed. Null, with errno set, when none can be made.
std::FILE* OpenOutputSpool();

// Called by a window program before it prints (its help, a usage error): a
// Windows program of the GUI subsystem started from a console without
// redirection is given no standard output or error, so those it lacks go to
// the console it was started from, if any. Elsewhere the program always has
// the streams it was started with.
void ReachStartingConsole();

}  // namespace platform
