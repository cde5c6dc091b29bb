// The program runs with the signal mask and dispositions it would have had
// from a shell: DeferTermination's blocked stop signals are unblocked and
// their handlers reset in it. We wait on its pidfd inside ppoll with the stop
// signals let in, as WaitForRelease waits for input.

#include "ChildProgram.h"

#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "Termination.h"

extern char** environ;

namespace platform {
namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

}  // namespace

int RunProgram(const std::vector<std::string>& Arguments, std::string& Why) {
    Why.clear();
    std::vector<char*> values;
    for (const std::string& argument : Arguments) values.push_back(const_cast<char*>(argument.c_str()));
    values.push_back(nullptr);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int signal : kStopSignals) {
        struct sigaction current {};
        sigaction(signal, nullptr, &current);
        // One ignored when we started (nohup) stays ignored for it too.
        if (current.sa_handler != SIG_IGN) sigaddset(&defaults, signal);
    }
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, values[0], nullptr, &attributes, values.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        Why = "cannot start " + Arguments.front() + ": " + std::strerror(spawned);
        return 127;
    }

    const int process = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
    sigset_t whileWaiting;
    sigprocmask(SIG_SETMASK, nullptr, &whileWaiting);
    for (const int signal : kStopSignals) sigdelset(&whileWaiting, signal);
    int status = 0;
    // Without a pidfd (an old kernel), or once a wait on it failed, the wait
    // blocks, and a request to stop stays noted until the program ends.
    bool watched = process >= 0;
    for (;;) {
        if (watched) {
            pollfd exited = {process, POLLIN, 0};
            if (ppoll(&exited, 1, nullptr, &whileWaiting) < 0) {
                if (errno != EINTR)
                    watched = false;
                else if (TakeStopRequest())
                    kill(child, SIGTERM);
            }
        }
        const pid_t ended = waitpid(child, &status, watched ? WNOHANG : 0);
        if (ended == child) break;
        if (ended < 0 && errno != EINTR) {
            status = 0;
            break;
        }
    }
    if (process >= 0) close(process);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

}  // namespace platform
