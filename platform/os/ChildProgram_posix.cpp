// The program runs under a keeper, a fork of ours that is a child subreaper
// (PR_SET_CHILD_SUBREAPER): whatever the program starts and leaves behind (a
// launcher's game) becomes the keeper's child when its parent ends, so the
// keeper can wait for every one of them and end them all. The keeper holds
// the read end of a pipe whose only write end is ours: its end of file says
// that we have ended, however (SIGKILL too), and the keeper then kills every
// process below it. No new process group, so that a terminal's foreground
// job stays the program's too (a program of a background group that sets
// the terminal up would be stopped).
//
// The program runs with the signal mask and dispositions it would have had
// from a shell: no signal blocked, and every disposition DeferTermination
// changed (the stop signals it takes, the signals it ignores) back at its
// default, as is the keeper's SIGCHLD. We wait on the keeper's pidfd inside ppoll with
// the stop signals let in, as WaitForRelease waits for input; the keeper
// waits for its children the same way, woken by SIGCHLD.

#include "ChildProgram.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Messages.h"
#include "Termination.h"
#include "Termination_posix.h"

extern char** environ;

namespace platform {
namespace {

// A shell's status for a process's wait status.
int ShellStatus(int Status) {
    if (WIFSIGNALED(Status)) return 128 + WTERMSIG(Status);
    return WEXITSTATUS(Status);
}

// Every process below us, found by their parents in /proc: with us a
// subreaper, the ones whose parents ended are our children.
std::vector<pid_t> Descendants() {
    std::multimap<pid_t, pid_t> children;
    if (DIR* processes = opendir("/proc")) {
        while (const dirent* entry = readdir(processes)) {
            const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
            if (pid <= 0) continue;
            char path[64];
            std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
            FILE* stat = std::fopen(path, "re");
            if (stat == nullptr) continue;
            char line[512];
            const bool read = std::fgets(line, sizeof line, stat) != nullptr;
            std::fclose(stat);
            // "PID (COMMAND) STATE PPID ...": the command may hold anything,
            // so the fields after its last ')' are counted.
            const char* end = read ? std::strrchr(line, ')') : nullptr;
            int parent = 0;
            if (end != nullptr && std::sscanf(end + 1, " %*c %d", &parent) == 1) children.emplace(parent, pid);
        }
        closedir(processes);
    }
    std::vector<pid_t> found;
    std::vector<pid_t> parents = {getpid()};
    while (!parents.empty()) {
        const pid_t parent = parents.back();
        parents.pop_back();
        const auto [from, to] = children.equal_range(parent);
        for (auto child = from; child != to; ++child) {
            found.push_back(child->second);
            parents.push_back(child->second);
        }
    }
    return found;
}

// Each process below us gets Signal, and one that is stopped (SIGSTOP,
// Ctrl-Z) is let go on, as a shell does, so that it takes it.
void SignalDescendants(int Signal) {
    for (const pid_t pid : Descendants()) {
        kill(pid, Signal);
        kill(pid, SIGCONT);
    }
}

// Closes every descriptor but the standard streams and Kept.
void CloseAllBut(std::vector<int> Kept) {
    std::sort(Kept.begin(), Kept.end());
    unsigned from = STDERR_FILENO + 1;
    for (const int kept : Kept) {
        if (static_cast<unsigned>(kept) > from) syscall(SYS_close_range, from, static_cast<unsigned>(kept) - 1, 0);
        from = static_cast<unsigned>(kept) + 1;
    }
    syscall(SYS_close_range, from, ~0U, 0);
}

// Closes our own descriptors but Kept, so that the keeper holds no block
// (their locks go with the last descriptor): ours are the ones marked
// close-on-exec, which the program would not get anyway. The others were
// given to us and go on to the program, as a shell passes them (a launcher's
// pipes, a log on descriptor 3). Where /proc cannot tell, every descriptor
// but the standard streams and Kept goes.
void CloseOwnDescriptors(const std::vector<int>& Kept) {
    DIR* folder = opendir("/proc/self/fd");
    if (folder == nullptr) {
        CloseAllBut(Kept);
        return;
    }
    std::vector<int> own;
    while (const dirent* entry = readdir(folder)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        const int descriptor = std::atoi(entry->d_name);
        if (descriptor == dirfd(folder) || std::find(Kept.begin(), Kept.end(), descriptor) != Kept.end()) continue;
        const int flags = fcntl(descriptor, F_GETFD);
        if (flags != -1 && (flags & FD_CLOEXEC) != 0) own.push_back(descriptor);
    }
    closedir(folder);
    for (const int descriptor : own) close(descriptor);
}

// The keeper's life: starts the program, waits until it and every process
// it started have ended, passing a request to stop on to each of them
// (SIGTERM), and ends them all (SIGKILL) once Bridge reads as ended. Its
// status is the program's; a program it cannot start is 127, and the
// error goes to Report.
int RunAsKeeper(const std::vector<std::string>& Arguments, int Bridge, int Report) {
    CloseOwnDescriptors({Bridge, Report});
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    struct sigaction wake {};
    wake.sa_handler = [](int) {};
    sigemptyset(&wake.sa_mask);
    sigaction(SIGCHLD, &wake, nullptr);
    sigset_t childEnded;
    sigemptyset(&childEnded);
    sigaddset(&childEnded, SIGCHLD);
    sigprocmask(SIG_BLOCK, &childEnded, nullptr);

    std::vector<char*> values;
    for (const std::string& argument : Arguments) values.push_back(const_cast<char*>(argument.c_str()));
    values.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    // One ignored when we started (nohup) stays ignored for it too.
    sigset_t defaults = ChangedDispositions();
    sigaddset(&defaults, SIGCHLD);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t program = 0;
    const int spawned = posix_spawnp(&program, values[0], nullptr, &attributes, values.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        (void)!write(Report, &spawned, sizeof spawned);
        return 127;
    }

    sigset_t whileWaiting;
    sigprocmask(SIG_SETMASK, nullptr, &whileWaiting);
    sigdelset(&whileWaiting, SIGCHLD);
    for (const int signal : kStopSignals) sigdelset(&whileWaiting, signal);
    int status = 0;
    bool bridgeEnded = false;
    for (;;) {
        for (;;) {
            int ended = 0;
            const pid_t pid = waitpid(-1, &ended, WNOHANG);
            if (pid == 0) break;
            // No child left: the program and all it started have ended.
            if (pid < 0 && errno != EINTR) return ShellStatus(status);
            if (pid == program) status = ended;
        }
        // Each round, since one that ends may leave children of its own to us.
        if (bridgeEnded) SignalDescendants(SIGKILL);
        pollfd bridge = {bridgeEnded ? -1 : Bridge, POLLIN, 0};
        if (ppoll(&bridge, 1, nullptr, &whileWaiting) < 0) {
            if (errno == EINTR && TakeStopRequest()) SignalDescendants(SIGTERM);
        } else if (bridge.revents != 0) {
            bridgeEnded = true;
        }
    }
}

}  // namespace

TResult<int> RunProgram(const std::vector<std::string>& Arguments) {
    const auto cannotStart = [&](int Error) {
        return Fail(TFailureKind::SystemError, 0, "cannot start %1: %2", Arguments.front(), std::strerror(Error));
    };
    // Bridge: the keeper's sign of our end. Report: why the program could not
    // be started.
    int bridge[2];
    int report[2];
    if (pipe2(bridge, O_CLOEXEC) != 0) return cannotStart(errno);
    if (pipe2(report, O_CLOEXEC) != 0) {
        const int error = errno;
        close(bridge[0]);
        close(bridge[1]);
        return cannotStart(error);
    }
    const pid_t keeper = fork();
    if (keeper == 0) _exit(RunAsKeeper(Arguments, bridge[0], report[1]));
    const int forkError = errno;
    close(bridge[0]);
    close(report[1]);
    if (keeper < 0) {
        close(bridge[1]);
        close(report[0]);
        return cannotStart(forkError);
    }

    const int process = static_cast<int>(syscall(SYS_pidfd_open, keeper, 0));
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
                    kill(keeper, SIGTERM);
            }
        }
        const pid_t ended = waitpid(keeper, &status, watched ? WNOHANG : 0);
        if (ended == keeper) break;
        if (ended < 0 && errno != EINTR) {
            status = 0;
            break;
        }
    }
    if (process >= 0) close(process);
    int error = 0;
    const bool unstarted = read(report[0], &error, sizeof error) == sizeof error;
    close(report[0]);
    close(bridge[1]);
    if (unstarted) return cannotStart(error);
    return ShellStatus(status);
}

}  // namespace platform
