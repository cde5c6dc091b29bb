// Requests to stop are SIGTERM and SIGINT. They are blocked before
// attaching, for every command: `hold` takes them as events in
// WaitForRelease, and the short commands simply finish first (a signal that
// killed one mid-way would leave the counter one too high).

#include "Termination.h"

#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <csignal>

namespace tools {
namespace {

sigset_t TerminationSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    return signals;
}

}  // namespace

void DeferTermination() {
    const sigset_t signals = TerminationSignals();
    sigprocmask(SIG_BLOCK, &signals, nullptr);
}

void WaitForRelease() {
    const sigset_t signals = TerminationSignals();
    const int signalFd = signalfd(-1, &signals, SFD_CLOEXEC);
    pollfd watched[2] = {{STDIN_FILENO, POLLIN, 0}, {signalFd, POLLIN, 0}};
    for (;;) {
        if (poll(watched, signalFd >= 0 ? 2 : 1, -1) < 0) continue;
        if (watched[1].revents != 0) break;
        if (watched[0].revents & (POLLHUP | POLLERR | POLLNVAL)) break;
        if (watched[0].revents & POLLIN) {
            char discard[256];
            if (read(STDIN_FILENO, discard, sizeof discard) <= 0) break;
        }
    }
    if (signalFd >= 0) close(signalFd);
}

}  // namespace tools
