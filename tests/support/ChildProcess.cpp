#include "ChildProcess.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <utility>

extern char** environ;

namespace testing_support {

TChildProcess::TChildProcess(const std::vector<std::string>& argv) {
    int in[2];
    int out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const int error = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
    if (error != 0) {
        pid_ = -1;
        throw std::runtime_error("cannot start " + argv[0]);
    }
}

TChildProcess::TChildProcess(TChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      stdin_(std::exchange(other.stdin_, -1)),
      stdout_(std::exchange(other.stdout_, -1)),
      buffered_(std::move(other.buffered_)) {}

TChildProcess::~TChildProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        Wait();
    }
    CloseStdin();
    if (stdout_ >= 0) close(stdout_);
}

std::string TChildProcess::ReadLine() {
    for (;;) {
        const auto newline = buffered_.find('\n');
        if (newline != std::string::npos) {
            std::string line = buffered_.substr(0, newline);
            buffered_.erase(0, newline + 1);
            return line;
        }
        char chunk[256];
        const ssize_t got = read(stdout_, chunk, sizeof chunk);
        if (got <= 0) return std::exchange(buffered_, {});
        buffered_.append(chunk, static_cast<std::size_t>(got));
    }
}

std::string TChildProcess::ReadAll() {
    char chunk[4096];
    ssize_t got;
    while ((got = read(stdout_, chunk, sizeof chunk)) > 0) buffered_.append(chunk, static_cast<std::size_t>(got));
    return std::exchange(buffered_, {});
}

void TChildProcess::CloseStdin() {
    if (stdin_ >= 0) close(std::exchange(stdin_, -1));
}

void TChildProcess::Kill(int signal) {
    if (pid_ > 0) kill(pid_, signal);
}

int TChildProcess::Wait() {
    if (pid_ <= 0) return -1;
    int status = 0;
    pid_t reaped;
    do {
        reaped = waitpid(pid_, &status, 0);
    } while (reaped < 0 && errno == EINTR);
    pid_ = -1;
    if (reaped < 0) return -1;
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

TRunResult RunToEnd(const std::vector<std::string>& argv) {
    TChildProcess child(argv);
    child.CloseStdin();
    std::string output = child.ReadAll();
    const int exitCode = child.Wait();
    return {exitCode, std::move(output)};
}

}  // namespace testing_support
