/*
 * Starts helper programs with posix_spawn on two pipes, and forks copies of the test that stop
 * themselves. A spawned child's pid and our two pipe ends are kept in the object, with -1 for what
 * is gone: Wait reaps the child and forgets its pid, so a later Kill or destructor signals nobody.
 * A stopped copy keeps its pid until Kill, and HowItEnded looks at it in between without reaping
 * it.
 */
#include "ChildProcess.h"
#include "ChildProcess_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <utility>

extern char** environ;

namespace testing_support {

TChildProcess::TChildProcess(const std::vector<std::string>& Arguments) {
    int in[2];
    int out[2];
    // Close-on-exec keeps our ends out of this child and out of helpers started later. A stray
    // copy of in[1] would keep the child's stdin from reaching its end after CloseStdin. The dup2
    // copies on 0 and 1 do not carry the flag.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::vector<char*> args;
    for (const std::string& arg : Arguments) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const int error = posix_spawn(&FPid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    // If we kept this end open too, reading the child's output would never come to an end.
    close(out[1]);
    FStdin = in[1];
    FStdout = out[0];
    if (error != 0) {
        FPid = -1;
        throw std::runtime_error("cannot start " + Arguments[0]);
    }
}

TChildProcess::TChildProcess(TChildProcess&& Other) noexcept
    : FPid(std::exchange(Other.FPid, -1)),
      FStdin(std::exchange(Other.FStdin, -1)),
      FStdout(std::exchange(Other.FStdout, -1)),
      FBuffered(std::move(Other.FBuffered)) {}

TChildProcess::~TChildProcess() {
    if (FPid > 0) {
        kill(FPid, SIGKILL);
        Wait();
    }
    CloseStdin();
    if (FStdout >= 0) close(FStdout);
}

long TChildProcess::ReadChunk(char* Into, std::size_t Room) { return read(FStdout, Into, Room); }

void TChildProcess::CloseStdin() {
    if (FStdin >= 0) close(std::exchange(FStdin, -1));
}

void TChildProcess::CloseStdout() {
    if (FStdout >= 0) close(std::exchange(FStdout, -1));
}

void TChildProcess::Kill(int Signal) {
    if (FPid > 0) kill(FPid, Signal);
}

int TChildProcess::Wait() {
    if (FPid <= 0) return -1;
    int status = 0;
    pid_t reaped;
    do {
        reaped = waitpid(FPid, &status, 0);
    } while (reaped < 0 && errno == EINTR);
    FPid = -1;
    if (reaped < 0) return -1;
    // A child that exits with 3 gives 3; one killed by SIGKILL (9) gives 137.
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

TStoppedProcess::TStoppedProcess(const std::function<bool()>& Prepare) {
    FPid = fork();
    if (FPid == 0) {
        // A stopped child cannot notice that the test has died, but SIGKILL ends it even so.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // A process group of its own: the kernel sends SIGHUP and SIGCONT to
        // a group with a stopped member when an exit leaves it orphaned (as
        // when the shell that started the test run in the background ends),
        // and the test runner's group is not ours to keep from that.
        setpgid(0, 0);
        // _exit skips the exit handlers and the buffered output that the fork copied from the
        // test.
        if (!Prepare()) _exit(1);
        raise(SIGSTOP);
        pause();
        _exit(0);
    }
    int status = 0;
    // WUNTRACED makes waitpid return at the stop as well as at an exit, so the constructor comes
    // back only after Prepare; FStopped stays false when Prepare failed.
    FStopped = waitpid(FPid, &status, WUNTRACED) == FPid && WIFSTOPPED(status);
}

std::string TStoppedProcess::HowItEnded() const {
    if (FPid <= 0) return "the helper was ended by the test";
    // Looked at, not reaped: Kill still reaps it.
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(FPid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return std::string("the helper cannot be waited for: ") + std::strerror(errno);
    // With WNOHANG, waitid succeeds and leaves si_pid 0 when the child has not ended.
    if (info.si_pid == 0) return "";
    if (info.si_code == CLD_EXITED) return "the helper exited with status " + std::to_string(info.si_status);
    return "the helper died of signal " + std::to_string(info.si_status);
}

void TStoppedProcess::Kill() {
    if (FPid <= 0) return;
    kill(FPid, SIGKILL);
    waitpid(FPid, nullptr, 0);
    FPid = -1;
}

}  // namespace testing_support
