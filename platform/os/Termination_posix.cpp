// Requests to stop are SIGTERM, SIGINT and SIGHUP. DeferTermination blocks
// those it takes in the calling thread, and so in every thread made after
// it, before anything is attached: a short command simply finishes first (a
// signal that killed one mid-way would leave the counter one too high). They
// get in only where the program waits for them:
//   - WaitForRelease lets them in for the wait alone, inside ppoll; no
//     descriptor is needed for this, so it works also when none can be had;
//     one that came earlier waits, pending, so the wait needs nothing
//     started before it;
//   - an event loop's thread lets them in for good with StopRequestWaitable:
//     the handler then writes a byte to a pipe that the loop watches.
// A signal ignored by whoever started us (nohup, a background job) keeps
// SIG_IGN and is not blocked: Linux keeps a blocked signal pending even when
// it is ignored, and a pending one would read as a request. SIGPIPE and
// SIGXFSZ are ignored: a closed output, or a file size limit (ulimit -f)
// that a block's pages would pass, then shows as a failed call.
//
// A background job of a terminal is never stopped by it: WaitForRelease
// reads no terminal, and SIGTTIN and SIGTTOU are ignored, so the arrival
// number is printed whatever `stty tostop` says. A job stopped by its
// terminal could take no request: SIGCONT lets it go on, into the same stop
// again.

#include "Termination.h"
#include "TerminationSystem.h"
#include "Termination_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace platform {
namespace {

// Ignored, so that what they would end shows as a failed call, and a
// background job is never stopped (see the top).
constexpr int kIgnoredSignals[] = {SIGPIPE, SIGXFSZ, SIGTTIN, SIGTTOU};

volatile std::sig_atomic_t stopRequested = 0;
// The stop signals we take: those not ignored when DeferTermination ran.
sigset_t taken;
// Those and the ignored ones that were not ignored before.
sigset_t changed;

bool IgnoredAlready(int Signal) {
    struct sigaction previous {};
    sigaction(Signal, nullptr, &previous);
    return previous.sa_handler == SIG_IGN;
}
// The pipe an event loop watches; -1 until StopRequestWaitable makes it.
int wakeRead = -1;
volatile std::sig_atomic_t wakeWrite = -1;

void NoteStop(int) {
    const int savedErrno = errno;
    stopRequested = 1;
    if (wakeWrite >= 0) {
        const char byte = 1;
        // A full pipe already wakes the loop.
        (void)!write(wakeWrite, &byte, 1);
    }
    errno = savedErrno;
}

// A request that came while ppoll had input to give at once: ppoll then
// returns before the signal is let in, and it stays pending.
bool StopPending() {
    sigset_t pending;
    if (sigpending(&pending) != 0) return false;
    for (const int signal : kStopSignals)
        if (sigismember(&taken, signal) == 1 && sigismember(&pending, signal) == 1) return true;
    return false;
}

}  // namespace

void DeferTermination() {
    sigemptyset(&changed);
    for (const int signal : kIgnoredSignals) {
        if (!IgnoredAlready(signal)) sigaddset(&changed, signal);
        std::signal(signal, SIG_IGN);
    }
    sigemptyset(&taken);
    struct sigaction note {};
    note.sa_handler = NoteStop;
    sigemptyset(&note.sa_mask);
    // An event loop's calls go on after the handler, as if nothing came.
    note.sa_flags = SA_RESTART;
    for (const int signal : kStopSignals) {
        if (IgnoredAlready(signal)) continue;
        sigaddset(&taken, signal);
        sigaddset(&changed, signal);
    }
    // Blocked before the handler is in place, so none ends us in between.
    sigprocmask(SIG_BLOCK, &taken, nullptr);
    for (const int signal : kStopSignals)
        if (sigismember(&taken, signal) == 1) sigaction(signal, &note, nullptr);
}

sigset_t ChangedDispositions() { return changed; }

bool InputIsATerminal() { return isatty(STDIN_FILENO) == 1; }

void StartReleaseWatch(bool) {}

void AwaitRelease(bool WatchInput) {
    sigset_t whileWaiting;
    sigprocmask(SIG_SETMASK, nullptr, &whileWaiting);
    for (const int signal : kStopSignals)
        if (sigismember(&taken, signal) == 1) sigdelset(&whileWaiting, signal);
    // A negative descriptor is not watched: the wait is then for signals alone.
    pollfd watched = {WatchInput ? STDIN_FILENO : -1, POLLIN, 0};
    while (stopRequested == 0 && !StopPending()) {
        if (ppoll(&watched, 1, nullptr, &whileWaiting) < 0) {
            if (errno != EINTR) break;
            continue;
        }
        if (watched.revents & (POLLHUP | POLLERR | POLLNVAL)) break;
        if (watched.revents & POLLIN) {
            char discard[256];
            const ssize_t got = read(STDIN_FILENO, discard, sizeof discard);
            if (got <= 0 && !(got < 0 && errno == EINTR)) break;
        }
    }
}

bool WaitForStopRequest(std::uint32_t Milliseconds) {
    if (stopRequested == 0 && !StopPending()) {
        sigset_t whileWaiting;
        sigprocmask(SIG_SETMASK, nullptr, &whileWaiting);
        for (const int signal : kStopSignals)
            if (sigismember(&taken, signal) == 1) sigdelset(&whileWaiting, signal);
        const timespec timeout = {static_cast<time_t>(Milliseconds / 1000), static_cast<long>(Milliseconds % 1000) * 1000000};
        ppoll(nullptr, 0, &timeout, &whileWaiting);
    }
    return stopRequested != 0 || StopPending();
}

std::intptr_t StopRequestWaitable() {
    if (wakeRead < 0) {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return kNoStopWaitable;
        wakeRead = ends[0];
        wakeWrite = ends[1];
        // A request noted while the signals were blocked wakes the loop too.
        if (stopRequested != 0) NoteStop(0);
    }
    // Pending requests come in now, through the handler.
    pthread_sigmask(SIG_UNBLOCK, &taken, nullptr);
    return wakeRead;
}

bool TakeStopRequest() {
    if (wakeRead >= 0) {
        char drained[64];
        while (read(wakeRead, drained, sizeof drained) > 0) {
        }
    }
    const bool requested = stopRequested != 0;
    stopRequested = 0;
    return requested;
}

}  // namespace platform
