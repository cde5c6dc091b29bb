#pragma once
// What Termination_posix.cpp tells the rest of platform/ on POSIX: the
// signals that ask a program to stop, which it takes as a request and a
// bridge hands on to the program it started (ChildProgram_posix.cpp), and
// which dispositions it changed, for a program we start. Private to
// platform/.

#include <csignal>

namespace platform {

inline constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The signals whose dispositions DeferTermination changed: those it ignores
// (SIGPIPE, SIGXFSZ, SIGTTIN, SIGTTOU) and the requests to stop it takes,
// each only where whoever started us had not ignored it already. A program
// we start gets them back at their defaults, as from a shell.
sigset_t ChangedDispositions();

}  // namespace platform
