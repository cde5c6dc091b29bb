#pragma once
// Helper processes that only POSIX has: a fork of the test that stops
// itself in the middle of its work.

#include <sys/types.h>

#include <functional>
#include <string>

namespace testing_support {

// A forked process that runs `Prepare` and then stops itself (SIGSTOP), as a
// process stopped by a debugger or ^Z in the middle of its work, in a
// process group of its own. Killed at the end of the test, or by Kill.
class TStoppedProcess {
public:
    explicit TStoppedProcess(const std::function<bool()>& Prepare);
    TStoppedProcess(const TStoppedProcess&) = delete;
    TStoppedProcess& operator=(const TStoppedProcess&) = delete;
    ~TStoppedProcess() { Kill(); }

    bool Stopped() const { return FStopped; }
    // Empty while the process is still there, stopped; once something else
    // has ended it (a signal sent to its pid from outside lets go of its
    // locks, and the test's other checks then fail for that reason), how:
    // "the helper died of signal 1", "the helper exited with status 3".
    std::string HowItEnded() const;
    void Kill();

private:
    pid_t FPid = -1;
    bool FStopped = false;
};

}  // namespace testing_support
