// Requests to stop are SIGTERM, SIGINT and SIGHUP. They are blocked before
// attaching, for every command: `hold` takes them while it waits in
// WaitForRelease, where ppoll unblocks them for the wait alone, and the short
// commands simply finish first (a signal that killed one mid-way would leave
// the counter one too high). No descriptor is needed for this, so it works
// also when none can be had. SIGPIPE is ignored: a closed output then shows
// as a failed write, which the command reports after detaching.

#include "Termination.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace tools {
namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

volatile std::sig_atomic_t stopRequested = 0;

void NoteStop(int) { stopRequested = 1; }

// A request that came while ppoll had input to give at once: ppoll then
// returns before the signal is let in, and it stays pending.
bool StopPending() {
    sigset_t pending;
    if (sigpending(&pending) != 0) return false;
    for (const int signal : kStopSignals)
        if (sigismember(&pending, signal) == 1) return true;
    return false;
}

}  // namespace

void DeferTermination() {
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal : kStopSignals) sigaddset(&signals, signal);
    sigprocmask(SIG_BLOCK, &signals, nullptr);

    struct sigaction note {};
    note.sa_handler = NoteStop;
    sigemptyset(&note.sa_mask);
    for (const int signal : kStopSignals) {
        struct sigaction previous {};
        sigaction(signal, nullptr, &previous);
        // A signal ignored by whoever started us (nohup, a background job)
        // stays ignored.
        if (previous.sa_handler != SIG_IGN) sigaction(signal, &note, nullptr);
    }
}

void WaitForRelease() {
    sigset_t whileWaiting;
    sigprocmask(SIG_SETMASK, nullptr, &whileWaiting);
    for (const int signal : kStopSignals) sigdelset(&whileWaiting, signal);
    pollfd watched = {STDIN_FILENO, POLLIN, 0};
    while (stopRequested == 0 && !StopPending()) {
        if (ppoll(&watched, 1, nullptr, &whileWaiting) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (watched.revents & (POLLHUP | POLLERR | POLLNVAL)) break;
        if (watched.revents & POLLIN) {
            char discard[256];
            if (read(STDIN_FILENO, discard, sizeof discard) <= 0) break;
        }
    }
}

}  // namespace tools
