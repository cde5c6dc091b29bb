// The block on POSIX against what a hostile machine does to it: a full
// /dev/shm, processes stopped in the middle of their work, objects of other
// programs under the name, and stale blocks to discard. Real processes
// throughout, most of them kyoyu-block.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shared/CommonMemory.h"
#include "support/BlockNames.h"
#include "support/BlockTool.h"
#include "support/ChildProcess.h"
#include "support/Shell.h"

using testing_support::BlockCommand;
using testing_support::FreshBlockName;
using testing_support::Quoted;
using testing_support::RunToEnd;
using testing_support::ShmExists;
using testing_support::ShmPath;
using testing_support::StderrOf;
using testing_support::TChildProcess;
using testing_support::THolder;
using testing_support::TRunResult;

namespace {

// The byte whose OFD locks tell holders apart from stale blocks in the POSIX
// layer: holders keep a read lock on it, who is alone on the block a write lock.
constexpr off_t kHolderByte = (1LL << 40) + 1;


// A forked process that runs `Prepare` and then stops itself (SIGSTOP), as a
// process stopped by a debugger or ^Z in the middle of its work. Killed at
// the end of the test.
class TStoppedProcess {
public:
    explicit TStoppedProcess(const std::function<bool()>& Prepare) {
        FPid = fork();
        if (FPid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (!Prepare()) _exit(1);
            raise(SIGSTOP);
            pause();
            _exit(0);
        }
        int status = 0;
        FStopped = waitpid(FPid, &status, WUNTRACED) == FPid && WIFSTOPPED(status);
    }
    ~TStoppedProcess() { Kill(); }
    bool Stopped() const { return FStopped; }
    void Kill() {
        if (FPid <= 0) return;
        kill(FPid, SIGKILL);
        waitpid(FPid, nullptr, 0);
        FPid = -1;
    }

private:
    pid_t FPid = -1;
    bool FStopped = false;
};

bool LockHolderByte(int Descriptor, short Type) {
    struct flock lock {};
    lock.l_type = Type;
    lock.l_whence = SEEK_SET;
    lock.l_start = kHolderByte;
    lock.l_len = 1;
    return fcntl(Descriptor, F_OFD_SETLK, &lock) == 0;
}

struct stat StatOf(const std::string& Name) {
    struct stat st {};
    stat(ShmPath(Name).c_str(), &st);
    return st;
}

}  // namespace

// --- A full /dev/shm --------------------------------------------------------

struct TNoSpaceCase {
    const char* Label;
    const char* TmpfsSize;
    bool Fill;           // fill the tmpfs up before attaching
    const char* Size;    // --size
    friend void PrintTo(const TNoSpaceCase& Case, std::ostream* Out) { *Out << Case.Label; }
};

class NoSpace : public testing::TestWithParam<TNoSpaceCase> {};

// Each case runs in a private mount namespace with a small tmpfs on /dev/shm.
TEST_P(NoSpace, FailsTheAttachInsteadOfFaultingAndLeavesNothing) {
    if (RunToEnd({"/bin/sh", "-c", "unshare -m --propagation private mount -t tmpfs tmpfs /mnt 2>/dev/null"}).ExitCode != 0)
        GTEST_SKIP() << "cannot mount a tmpfs in a private mount namespace here";
    const TNoSpaceCase& c = GetParam();
    const std::string fill = c.Fill ? "dd if=/dev/zero of=/dev/shm/filler bs=4k count=64 2>/dev/null; " : "";
    const std::string script = std::string("mount -t tmpfs -o size=") + c.TmpfsSize + " tmpfs /dev/shm || exit 99; " +
                               fill + Quoted(BlockCommand("_comm8086_", {"--size", c.Size, "count"})) +
                               "2>&1; echo \"exit=$?\"; ls /dev/shm";
    const TRunResult result = RunToEnd({"/usr/bin/unshare", "-m", "--propagation", "private", "/bin/sh", "-c", script});
    EXPECT_EQ(result.Output.find("_comm8086_\n"), std::string::npos) << result.Output;  // nothing left behind
    EXPECT_NE(result.Output.find("kyoyu-block: cannot attach to _comm8086_: cannot reserve"), std::string::npos)
        << result.Output;
    EXPECT_NE(result.Output.find("\n0\n"), std::string::npos) << result.Output;  // the count of a holder not attached
    EXPECT_NE(result.Output.find("exit=1\n"), std::string::npos) << result.Output;
}

INSTANTIATE_TEST_SUITE_P(Cases, NoSpace,
                         testing::Values(TNoSpaceCase{"Full", "4k", true, "1024"},
                                         TNoSpaceCase{"BlockLargerThanTheTmpfs", "16m", false, "1073741824"}),
                         [](const testing::TestParamInfo<TNoSpaceCase>& param) { return std::string(param.param.Label); });

// --- Stopped processes --------------------------------------------------------

// A holder stopped while it merely holds the block stops nobody.
TEST(StoppedProcesses, AStoppedHolderHoldsUpNobody) {
    const std::string name = FreshBlockName();
    THolder stopped(name);
    ASSERT_EQ(stopped.Arrival, "1");
    stopped.Process.Kill(SIGSTOP);
    EXPECT_EQ(RunToEnd(BlockCommand(name, {"count"})).Output, "2\n");
    {
        TCommonMemory memory(name, 1024);
        memory.WriteText("past the stopped one");
        EXPECT_EQ(RunToEnd(BlockCommand(name, {"read"})).Output, "past the stopped one\n");
        EXPECT_EQ(RunToEnd(BlockCommand(name, {"peek"})).Output, "2\npast the stopped one\n");
        EXPECT_EQ(RunToEnd(BlockCommand(name, {"discard"})).ExitCode, 1);  // it is live
    }
    stopped.Process.Kill(SIGCONT);
    EXPECT_EQ(stopped.Release(), 0);
    EXPECT_FALSE(ShmExists(name));
}

// A process stopped in the middle of a text copy holds the text lock: texts
// wait for it only so long, then act as failed calls; attaching, detaching
// and counting do not wait for it at all.
TEST(StoppedProcesses, AStoppedTextCopyDelaysTextsOnlySoLong) {
    const std::string name = FreshBlockName();
    auto keeper = std::make_unique<TCommonMemory>(name, 1024);
    keeper->WriteText("before the stop");
    TStoppedProcess copying([&] {
        const int fd = open(ShmPath(name).c_str(), O_RDWR);
        return fd >= 0 && flock(fd, LOCK_EX) == 0;
    });
    ASSERT_TRUE(copying.Stopped());

    EXPECT_EQ(keeper->ReadText(), "");  // the lock was not had in time
    keeper->WriteText("never stored");
    const TRunResult peek = RunToEnd(BlockCommand(name, {"peek"}));
    EXPECT_EQ(peek.ExitCode, 1);
    EXPECT_EQ(RunToEnd(BlockCommand(name, {"count"})).Output, "2\n");

    copying.Kill();
    EXPECT_EQ(keeper->ReadText(), "before the stop");
    keeper.reset();
    EXPECT_FALSE(ShmExists(name));
}

// A process stopped while alone on the block (setting it up, or removing the
// last holder's name) makes attaches, peeks and discards give up after the
// bound; once it is gone the block is set up again.
TEST(StoppedProcesses, AStoppedSetUpMakesAttachesTimeOut) {
    const std::string name = FreshBlockName();
    TStoppedProcess settingUp([&] {
        const int fd = open(ShmPath(name).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        return fd >= 0 && LockHolderByte(fd, F_WRLCK);
    });
    ASSERT_TRUE(settingUp.Stopped());

    const TRunResult count = StderrOf(BlockCommand(name, {"count"}));
    EXPECT_EQ(count.ExitCode, 1);
    EXPECT_EQ(count.Output, "kyoyu-block: cannot attach to " + name + ": another process kept " + ShmPath(name) +
                                " locked for over a second (is it stopped?)\n");
    {
        TCommonMemory memory(name, 1024);
        EXPECT_EQ(memory.UserCount, 0);
        EXPECT_EQ(memory.Failure().Error, platform::TMappingError::TimedOut);
    }
    EXPECT_EQ(RunToEnd(BlockCommand(name, {"peek"})).ExitCode, 1);
    EXPECT_EQ(RunToEnd(BlockCommand(name, {"discard"})).ExitCode, 1);

    settingUp.Kill();
    EXPECT_EQ(RunToEnd(BlockCommand(name, {"count"})).Output, "1\n");
    EXPECT_FALSE(ShmExists(name));
}

// --- Objects of other programs --------------------------------------------------

// An object under the name with none of our locks, as Python's
// multiprocessing.shared_memory makes one: same user, mode 0600.
class ForeignObject : public testing::TestWithParam<off_t> {};

TEST_P(ForeignObject, OfAnotherLengthIsNeitherResetNorRemoved) {
    const std::string name = FreshBlockName();
    const off_t length = GetParam();
    const int fd = open(ShmPath(name).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, length), 0);
    // The other program keeps its own view and writes through it.
    auto* view = static_cast<char*>(mmap(nullptr, static_cast<std::size_t>(length), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    ASSERT_NE(view, MAP_FAILED);
    std::memset(view, 'p', static_cast<std::size_t>(length));
    const struct stat before = StatOf(name);

    const TRunResult hold = StderrOf(BlockCommand(name, {"hold"}));
    EXPECT_EQ(hold.ExitCode, 1);
    EXPECT_EQ(hold.Output, "kyoyu-block: cannot attach to " + name + ": " + ShmPath(name) + " is " +
                               std::to_string(length) + " bytes, not 1028, and has no holder: another program's object, left alone\n");
    EXPECT_EQ(RunToEnd(BlockCommand(name, {"write", "ours"})).ExitCode, 1);
    EXPECT_EQ(RunToEnd(BlockCommand(name, {"discard"})).ExitCode, 1);

    const struct stat after = StatOf(name);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_size, length);
    EXPECT_EQ(std::string(view, static_cast<std::size_t>(length)), std::string(static_cast<std::size_t>(length), 'p'));
    munmap(view, static_cast<std::size_t>(length));
    close(fd);
    unlink(ShmPath(name).c_str());
}

INSTANTIATE_TEST_SUITE_P(Lengths, ForeignObject, testing::Values(8192, 1027, 1029, 4096));

TEST(ForeignObjects, AnEmptyObjectIsTakenAsOneWhoseCreatorDied) {
    const std::string name = FreshBlockName();
    const int fd = open(ShmPath(name).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(RunToEnd(BlockCommand(name, {"count"})).Output, "1\n");
    EXPECT_FALSE(ShmExists(name));
}

// --- Discarding stale blocks ---------------------------------------------------------

TEST(Discard, RemovesWhatKilledHoldersLeftAndNothingElse) {
    const std::string name = FreshBlockName();
    EXPECT_EQ(RunToEnd(BlockCommand(name, {"discard"})).Output, "no stale block " + name + "\n");
    {
        THolder live(name);
        const TRunResult refused = StderrOf(BlockCommand(name, {"discard"}));
        EXPECT_EQ(refused.ExitCode, 1);
        EXPECT_EQ(refused.Output, "kyoyu-block: cannot discard " + name + ": a live holder has " + ShmPath(name) + "\n");
        EXPECT_EQ(RunToEnd(BlockCommand(name, {"count"})).Output, "2\n");  // still the same block
        live.Process.Kill(SIGKILL);
        live.Process.Wait();
    }
    ASSERT_TRUE(ShmExists(name));
    const TRunResult removed = RunToEnd(BlockCommand(name, {"discard"}));
    EXPECT_EQ(removed.ExitCode, 0);
    EXPECT_EQ(removed.Output, "removed the stale block " + name + "\n");
    EXPECT_FALSE(ShmExists(name));
}
