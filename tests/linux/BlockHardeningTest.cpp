// The block on POSIX against what a hostile machine does to it: a full
// /dev/shm, processes stopped in the middle of their work, record locks as
// Windows programs under Wine take them, objects of other programs under the
// name, and stale blocks to discard. Real processes throughout, most of them
// kyoyu-block.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "shared/BlockLayout.h"
#include "shared/CommonMemory.h"
#include "support/BlockNames.h"
#include "support/BlockSnapshot.h"
#include "support/BlockTool.h"
#include "support/ProcessState.h"
#include "support/ChildProcess.h"
#include "support/ChildProcess_posix.h"
#include "support/Shell.h"

using testing_support::BlockCommand;
using testing_support::FreshBlockName;
using testing_support::Quoted;
using testing_support::RunToEnd;
using testing_support::Shell;
using testing_support::ShmExists;
using testing_support::ShmPath;
using testing_support::StateOf;
using testing_support::StderrOf;
using testing_support::TChildProcess;
using testing_support::THolder;
using testing_support::TRunResult;
using testing_support::TStoppedProcess;
using testing_support::WaitsOnAFullPipe;

namespace {

// Bytes of the POSIX layer's OFD locks: the gate of an unaligned counter,
// the holder byte that tells holders apart from stale blocks (holders keep a
// read lock on it; who resets a block or removes its name, a write lock), and
// the text byte (a read lock while a text is read, a write lock while one is
// written), the intent byte (a write lock while a writer waits for the
// text) and the waiting readers' byte (a read lock while a reader waits for
// a writer).
constexpr off_t kGateByte = 1LL << 40;
constexpr off_t kHolderByte = kGateByte + 1;
constexpr off_t kTextByte = kGateByte + 3;
constexpr off_t kIntentByte = kGateByte + 4;
constexpr off_t kWaitingReadersByte = kGateByte + 5;

// A lock of Type on one byte: an OFD lock, as our holders take, or with
// Command F_SETLK a record lock of the whole process, as the wineserver
// takes for a Windows program's LockFileEx.
bool LockByte(int Descriptor, off_t Byte, short Type, int Command = F_OFD_SETLK) {
    struct flock lock {};
    lock.l_type = Type;
    lock.l_whence = SEEK_SET;
    lock.l_start = Byte;
    lock.l_len = 1;
    return fcntl(Descriptor, Command, &lock) == 0;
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

INSTANTIATE_TEST_SUITE_P(Cases, NoSpace, testing::Values(TNoSpaceCase{"Full", "4k", true, "1024"}),
                         [](const testing::TestParamInfo<TNoSpaceCase>& Info) { return std::string(Info.param.Label); });

// A block larger than the tmpfs costs nothing until it is written: the
// attach goes through, and a write that finds no room fails with the reason
// instead of a store faulting (SIGBUS), leaving the holder and the block
// as they were.
TEST(NoSpace, AWriteBeyondTheRoomFailsTheWriteNotTheHolder) {
    if (RunToEnd({"/bin/sh", "-c", "unshare -m --propagation private mount -t tmpfs tmpfs /mnt 2>/dev/null"}).ExitCode != 0)
        GTEST_SKIP() << "cannot mount a tmpfs in a private mount namespace here";
    const auto tool = [](const std::string& Arguments) {
        return Quoted(BlockCommand("_comm8086_", {"--size", "1073741824"})) + " " + Arguments + " 2>&1; echo \"exit=$?\"; ";
    };
    const std::string script = "mount -t tmpfs -o size=64k tmpfs /dev/shm || exit 99; " + tool("count") +
                               tool("write \"$(head -c 100000 /dev/zero | tr '\\0' Q)\"") + tool("write fits") +
                               "ls /dev/shm";
    const TRunResult result = RunToEnd({"/usr/bin/unshare", "-m", "--propagation", "private", "/bin/sh", "-c", script});
    EXPECT_EQ(result.Output,
              "1\nexit=0\n"
              "kyoyu-block: _comm8086_: cannot reserve 100004 bytes in /dev/shm: No space left on device\nexit=1\n"
              "exit=0\n");
}

// The pages a block holds: only what was written, and given back by a clear
// and by the reset of a stale block, whatever the block's length.
TEST(BlockPages, AreReservedWhenWrittenAndGivenBackWhenCleared) {
    const std::string name = FreshBlockName();
    const auto pagesHeld = [&] { return static_cast<long long>(StatOf(name).st_blocks) * 512; };
    constexpr long long kFewPages = 3 * 4096;
    const std::string text(100000, 'P');
    {
        TCommonMemory memory(name, 1 << 30);
        ASSERT_EQ(memory.UserCount, 1);
        EXPECT_LE(pagesHeld(), kFewPages) << "after the create";
        memory.WriteText(text);
        EXPECT_GE(pagesHeld(), static_cast<long long>(text.size())) << "after the write";
        EXPECT_EQ(memory.ReadText(), text);
        memory.Clear();
        EXPECT_LE(pagesHeld(), kFewPages) << "after the clear";
        EXPECT_EQ(memory.ReadText(), "");
        EXPECT_EQ(memory.Failure().Error, platform::TMappingError::None) << platform::DescribeFailure(memory.Failure());
    }
    // A holder killed with its text written leaves a stale block, which the
    // next attach resets.
    THolder killed(name, {"--size", "1073741824"});
    ASSERT_EQ(RunToEnd(BlockCommand(name, {"--size", "1073741824", "write", text})).ExitCode, 0);
    killed.Kill();
    ASSERT_GE(pagesHeld(), static_cast<long long>(text.size()));
    TCommonMemory memory(name, 1 << 30);
    EXPECT_EQ(memory.UserCount, 1);
    EXPECT_LE(pagesHeld(), kFewPages) << "after the reset";
    EXPECT_EQ(memory.ReadText(), "");
}

// A read takes no page: it stops at the text's zero byte, so a read of a
// short text in a large block touches none of the pages past it (on tmpfs a
// read of a page never written takes one).
TEST(BlockPages, AReadTakesNoPagePastTheText) {
    const std::string name = FreshBlockName();
    const auto pagesHeld = [&] { return static_cast<long long>(StatOf(name).st_blocks) * 512; };
    THolder keeper(name, {"--size", "1048576"});
    ASSERT_EQ(RunToEnd(BlockCommand(name, {"--size", "1048576", "write", "ab"})).ExitCode, 0);
    const long long before = pagesHeld();
    for (const std::vector<std::string>& command :
         std::vector<std::vector<std::string>>{{"read"}, {"peek"}, {"watch", "--interval", "0.001"}}) {
        std::vector<std::string> arguments = {"--size", "1048576"};
        arguments.insert(arguments.end(), command.begin(), command.end());
        if (command[0] == "watch") {
            TChildProcess watch(BlockCommand(name, arguments));
            EXPECT_NE(watch.ReadLine().find("text=\"ab\""), std::string::npos);
            watch.Kill(SIGTERM);
            EXPECT_EQ(watch.Wait(), 0);
        } else {
            EXPECT_NE(RunToEnd(BlockCommand(name, arguments)).Output.find("ab\n"), std::string::npos) << command[0];
        }
        EXPECT_EQ(pagesHeld(), before) << command[0];
    }
}

// On a full /dev/shm a reader of a live block reads it all the same (it
// needs no page), and a write that fits where the text was goes through.
TEST(NoSpace, AReaderOfALiveBlockReadsItOnAFullDevShm) {
    if (RunToEnd({"/bin/sh", "-c", "unshare -m --propagation private mount -t tmpfs tmpfs /mnt 2>/dev/null"}).ExitCode != 0)
        GTEST_SKIP() << "cannot mount a tmpfs in a private mount namespace here";
    const std::string tool = Quoted(BlockCommand("_comm8086_", {"--size", "262144"}));
    const std::string script = "mount -t tmpfs -o size=64k tmpfs /dev/shm || exit 99; coproc " + tool +
                               " hold; read -r arrival <&\"${COPROC[0]}\"; " + tool +
                               " write kept; dd if=/dev/zero of=/dev/shm/filler bs=4k 2>/dev/null; " +
                               "for command in read peek count; do " + tool +
                               " $command 2>&1; echo \"exit=$?\"; done; exec {COPROC[1]}>&-; wait";
    const TRunResult result = RunToEnd({"/usr/bin/unshare", "-m", "--propagation", "private", "/bin/bash", "-c", script});
    EXPECT_EQ(result.Output, "kept\nexit=0\n1\nkept\nexit=0\n2\nexit=0\n");
}

// --- A file cut short under its holders ---------------------------------------

struct TCutCase {
    const char* Label;
    const char* Size;      // --size
    const char* CutTo;     // truncate -s
    const char* Ending;    // how the holder is ended
    friend void PrintTo(const TCutCase& Case, std::ostream* Out) { *Out << Case.Label; }
};

class CutShortUnderAHolder : public testing::TestWithParam<TCutCase> {};

// Another program truncates the block under a `hold`: its detach cannot
// reach the counter, which fails it with one line and status 1 instead of
// SIGBUS, and it still leaves, taking the name with it as the last holder;
// the next attach makes the block anew. In a private mount namespace, under
// the window's own name.
TEST_P(CutShortUnderAHolder, FailsTheDetachWithTheReasonAndLeaves) {
    if (RunToEnd({"/bin/sh", "-c", "unshare -m --propagation private mount -t tmpfs tmpfs /mnt 2>/dev/null"}).ExitCode != 0)
        GTEST_SKIP() << "cannot mount a tmpfs in a private mount namespace here";
    const TCutCase& c = GetParam();
    const std::string tool = Quoted(BlockCommand("_comm8086_", {"--size", c.Size}));
    const std::string script = std::string("mount -t tmpfs tmpfs /dev/shm || exit 99; ") + "coproc " + tool +
                               " hold 2>&1; read -r arrival <&\"${COPROC[0]}\"; echo \"arrival=$arrival\"; "
                               "pid=$COPROC_PID; exec 4<&\"${COPROC[0]}\"; truncate -s " + c.CutTo +
                               " /dev/shm/_comm8086_; " + c.Ending + "; cat <&4; wait $pid; echo \"exit=$?\"; ls /dev/shm; " +
                               tool + " count; echo \"after=$?\"";
    const TRunResult result = RunToEnd({"/usr/bin/unshare", "-m", "--propagation", "private", "/bin/bash", "-c", script});
    EXPECT_EQ(result.Output,
              "arrival=1\n"
              "kyoyu-block: _comm8086_: /dev/shm/_comm8086_ was cut short by another program\n"
              "exit=1\n"
              "1\nafter=0\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CutShortUnderAHolder,
    testing::Values(TCutCase{"ToNothingThenTerminated", "1024", "0", "kill $pid"},
                    TCutCase{"ToNothingThenInterrupted", "1024", "0", "kill -INT $pid"},
                    TCutCase{"UnalignedCounterThenStdinClosed", "17", "0", "exec {COPROC[1]}>&-"},
                    TCutCase{"BeforeTheCounterPage", "65536", "4096", "kill $pid"}),
    [](const testing::TestParamInfo<TCutCase>& Info) { return std::string(Info.param.Label); });

struct TCutOperation {
    const char* Label;
    std::function<void(TCommonMemory&)> Operation;
    friend void PrintTo(const TCutOperation& Case, std::ostream* Out) { *Out << Case.Label; }
};

class CutShortUnderAnOperation : public testing::TestWithParam<TCutOperation> {};

// Each text operation of a holder whose block another program cut short
// fails that call with the reason and reads the empty text, and the holder
// goes on: the next call fails the same way, and its detach too.
TEST_P(CutShortUnderAnOperation, FailsTheCallAndTheHolderGoesOn) {
    const std::string name = FreshBlockName();
    TCommonMemory memory(name, 65536);
    ASSERT_EQ(memory.UserCount, 1);
    memory.WriteText(std::string(20000, 'C'));
    ASSERT_EQ(RunToEnd({"/usr/bin/truncate", "-s", "0", ShmPath(name)}).ExitCode, 0);
    GetParam().Operation(memory);
    EXPECT_EQ(memory.Failure().Error, platform::TMappingError::CutShort);
    EXPECT_EQ(platform::DescribeFailure(memory.Failure()), ShmPath(name) + " was cut short by another program");
    EXPECT_EQ(memory.ReadText(), "");
    memory.Detach();
    EXPECT_EQ(memory.Failure().Error, platform::TMappingError::CutShort);
    EXPECT_FALSE(ShmExists(name));  // the last holder took the name with it
}

INSTANTIATE_TEST_SUITE_P(
    Operations, CutShortUnderAnOperation,
    testing::Values(TCutOperation{"Read", [](TCommonMemory& Memory) { EXPECT_EQ(Memory.ReadText(), ""); }},
                    TCutOperation{"Write", [](TCommonMemory& Memory) { Memory.WriteText("after the cut"); }},
                    TCutOperation{"Clear", [](TCommonMemory& Memory) { Memory.Clear(); }},
                    TCutOperation{"Lines", [](TCommonMemory& Memory) { WriteLinesAndReadBack(Memory, {"a", "b"}); }}),
    [](const testing::TestParamInfo<TCutOperation>& Info) { return std::string(Info.param.Label); });

// A copy that meets a file cut short under its holders is told so, not that
// holders of another size have it; after a regrow the next copy is number 1
// again (nothing is left to tell), and the holder that then finds its count
// gone says so and leaves the counter as it is (never -1).
TEST(CutShort, ANewCopyIsToldAndARegrowIsSaid) {
    if (RunToEnd({"/bin/sh", "-c", "unshare -m --propagation private mount -t tmpfs tmpfs /mnt 2>/dev/null"}).ExitCode != 0)
        GTEST_SKIP() << "cannot mount a tmpfs in a private mount namespace here";
    const std::string tool = Quoted(BlockCommand("_comm8086_", {}));
    const std::string script = "mount -t tmpfs tmpfs /dev/shm || exit 99; coproc " + tool +
                               " hold 2>&1; read -r arrival <&\"${COPROC[0]}\"; exec 4<&\"${COPROC[0]}\"; pid=$COPROC_PID; "
                               "truncate -s 0 /dev/shm/_comm8086_; " + tool + " count 2>&1; echo \"exit=$?\"; "
                               "truncate -s 1028 /dev/shm/_comm8086_; " + tool + " count 2>&1; echo \"exit=$?\"; "
                               "exec {COPROC[1]}>&-; cat <&4; wait $pid; echo \"exit=$?\"; ls /dev/shm";
    const TRunResult result = RunToEnd({"/usr/bin/unshare", "-m", "--propagation", "private", "/bin/bash", "-c", script});
    EXPECT_EQ(result.Output,
              "kyoyu-block: cannot attach to _comm8086_: /dev/shm/_comm8086_ was cut short by another program\n0\nexit=1\n"
              "1\nexit=0\n"
              "kyoyu-block: _comm8086_: the counter reads 0 as this holder leaves: another program made the block anew or "
              "changed it; the counter is left as it is\nexit=1\n");
}

struct TChangedLength {
    const char* Label;
    const char* To;     // truncate -s
    const char* Words;  // what every new copy is told
    friend void PrintTo(const TChangedLength& Case, std::ostream* Out) { *Out << Case.Label; }
};

class ChangedUnderItsHolders : public testing::TestWithParam<TChangedLength> {};

// A file that another program made shorter or longer under its holders has
// no holder of its new length: an attach and a peek say what happened to
// it, not that holders of another size have it (those are named so in
// BlockTool's tests).
TEST_P(ChangedUnderItsHolders, ANewCopyIsToldWhatHappened) {
    const TChangedLength& c = GetParam();
    const std::string name = FreshBlockName();
    THolder holder(name);
    ASSERT_EQ(holder.Arrival, "1");
    ASSERT_EQ(RunToEnd({"/usr/bin/truncate", "-s", c.To, ShmPath(name)}).ExitCode, 0);
    const std::string words = ShmPath(name) + " " + c.Words;
    const TRunResult count = StderrOf(BlockCommand(name, {"count"}));
    EXPECT_EQ(count.ExitCode, 1);
    EXPECT_EQ(count.Output, "kyoyu-block: cannot attach to " + name + ": " + words + "\n");
    const TRunResult peek = StderrOf(BlockCommand(name, {"peek"}));
    EXPECT_EQ(peek.ExitCode, 1);
    EXPECT_EQ(peek.Output, "kyoyu-block: cannot peek at " + name + ": " + words + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChangedUnderItsHolders,
    testing::Values(TChangedLength{"CutShortInTheText", "500", "was cut short by another program"},
                    TChangedLength{"CutShortAtTheCounter", "1026", "was cut short by another program"},
                    TChangedLength{"MadeLonger", "5000", "was made longer by another program"}),
    [](const testing::TestParamInfo<TChangedLength>& Info) { return std::string(Info.param.Label); });

// A SIGBUS that another process sends is no fault of an access: the guard
// leaves it to what handled it before, the first time as every time (the
// default action kills; a sanitizer reports and exits).
TEST(CutShort, ASentSigbusIsNotTakenForAFault) {
    const std::string name = FreshBlockName();
    THolder holder(name);
    ASSERT_EQ(holder.Arrival, "1");
    holder.Process.Kill(SIGBUS);
    const int status = holder.Process.Wait();
    EXPECT_NE(status, 0);
    if (status > 128) {
        EXPECT_EQ(status, 128 + SIGBUS);
    }
    EXPECT_EQ(RunToEnd(BlockCommand(name, {"discard"})).ExitCode, 0);  // it never left
}

// The guard takes only the block's own faults: a SIGBUS elsewhere in a
// process that has used it still ends the process as it would have.
TEST(CutShort, AFaultOutsideTheBlockStillEndsTheProcess) {
    const std::string name = FreshBlockName();
    const std::string other = FreshBlockName();
    const pid_t child = fork();
    if (child == 0) {
        TCommonMemory memory(name, 1024);
        memory.WriteText("guarded");
        const int descriptor = shm_open(("/" + other).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        if (descriptor < 0 || ftruncate(descriptor, 8192) != 0) _exit(3);
        auto* data = static_cast<volatile char*>(mmap(nullptr, 8192, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0));
        shm_unlink(("/" + other).c_str());
        if (ftruncate(descriptor, 0) != 0) _exit(3);
        data[4096] = 1;
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Killed by SIGBUS, or under a sanitizer its report and exit.
    EXPECT_FALSE(WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 3)) << status;
    if (WIFSIGNALED(status)) {
        EXPECT_EQ(WTERMSIG(status), SIGBUS);
    }
    // The child's holder never detached: a stale block, left for discard.
    EXPECT_EQ(RunToEnd(BlockCommand(name, {"discard"})).ExitCode, 0);
}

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
        return fd >= 0 && LockByte(fd, kTextByte, F_WRLCK);
    });
    ASSERT_TRUE(copying.Stopped());

    EXPECT_EQ(keeper->ReadText(), "");  // the lock was not had in time
    keeper->WriteText("never stored");
    // peek names what stands in its way, not a missing block.
    const TRunResult peek = StderrOf(BlockCommand(name, {"peek"}));
    EXPECT_EQ(peek.ExitCode, 1);
    EXPECT_EQ(peek.Output, "kyoyu-block: cannot peek at " + name + ": another process kept " + ShmPath(name) +
                               " locked for over a second\n");
    EXPECT_EQ(RunToEnd(BlockCommand(name, {"count"})).Output, "2\n");

    ASSERT_EQ(copying.HowItEnded(), "");
    copying.Kill();
    EXPECT_EQ(keeper->ReadText(), "before the stop");
    keeper.reset();
    EXPECT_FALSE(ShmExists(name));
}

// Processes stopped while they wait for the text: a writer's wait keeps new
// readers out for the bound, as a writer's copy does, and gives way to no
// other writer; a reader's wait keeps nobody out for more than a moment.
struct TStoppedWaitCase {
    const char* Label;
    off_t Byte;
    short Type;
    std::vector<std::string> Arguments;
    const char* Printed;  // when the command gets in; else it times out
    const char* Stored;   // the text afterwards
    friend void PrintTo(const TStoppedWaitCase& Case, std::ostream* Out) { *Out << Case.Label; }
};

class StoppedWhileWaiting : public testing::TestWithParam<TStoppedWaitCase> {};

TEST_P(StoppedWhileWaiting, KeepsOutOnlyWhatItWaitsBefore) {
    const TStoppedWaitCase& c = GetParam();
    const std::string name = FreshBlockName();
    TCommonMemory keeper(name, 1024);
    keeper.WriteText("before the stop");
    TStoppedProcess waiting([&] {
        const int fd = open(ShmPath(name).c_str(), O_RDWR);
        return fd >= 0 && LockByte(fd, c.Byte, c.Type);
    });
    ASSERT_TRUE(waiting.Stopped());

    const std::vector<std::string> command = BlockCommand(name, c.Arguments);
    const TRunResult result = c.Printed ? RunToEnd(command) : StderrOf(command);
    ASSERT_EQ(waiting.HowItEnded(), "");
    if (c.Printed) {
        EXPECT_EQ(result.ExitCode, 0);
        EXPECT_EQ(result.Output, c.Printed);
    } else {
        EXPECT_EQ(result.ExitCode, 1);
        EXPECT_EQ(result.Output,
                  "kyoyu-block: " + name + ": another process kept " + ShmPath(name) + " locked for over a second\n");
    }
    waiting.Kill();
    EXPECT_EQ(keeper.ReadText(), c.Stored);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, StoppedWhileWaiting,
    testing::Values(
        TStoppedWaitCase{"WaitingWriterKeepsReadOut", kIntentByte, F_WRLCK, {"read"}, nullptr, "before the stop"},
        TStoppedWaitCase{"WaitingWriterKeepsWriteOut", kIntentByte, F_WRLCK, {"write", "x"}, nullptr, "before the stop"},
        TStoppedWaitCase{"WaitingReaderLetsWriteIn", kWaitingReadersByte, F_RDLCK, {"write", "x"}, "", "x"},
        TStoppedWaitCase{"WaitingReaderLetsReadIn", kWaitingReadersByte, F_RDLCK, {"read"}, "before the stop\n",
                         "before the stop"}),
    [](const testing::TestParamInfo<TStoppedWaitCase>& Info) { return std::string(Info.param.Label); });

// A process stopped while alone on the block (resetting it, or removing the
// last holder's name) makes attaches, peeks and discards give up after the
// bound; once it is gone the block is reset again.
TEST(StoppedProcesses, AStoppedResetMakesAttachesTimeOut) {
    const std::string name = FreshBlockName();
    TStoppedProcess resetting([&] {
        const int fd = open(ShmPath(name).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        return fd >= 0 && LockByte(fd, kHolderByte, F_WRLCK);
    });
    ASSERT_TRUE(resetting.Stopped());

    const TRunResult count = StderrOf(BlockCommand(name, {"count"}));
    ASSERT_EQ(resetting.HowItEnded(), "");
    EXPECT_EQ(count.ExitCode, 1);
    EXPECT_EQ(count.Output, "kyoyu-block: cannot attach to " + name + ": another process kept " + ShmPath(name) +
                                " locked for over a second\n");
    {
        TCommonMemory memory(name, 1024);
        EXPECT_EQ(memory.UserCount, 0);
        EXPECT_EQ(memory.Failure().Error, platform::TMappingError::TimedOut);
    }
    EXPECT_EQ(RunToEnd(BlockCommand(name, {"peek"})).ExitCode, 1);
    EXPECT_EQ(RunToEnd(BlockCommand(name, {"discard"})).ExitCode, 1);

    ASSERT_EQ(resetting.HowItEnded(), "");
    resetting.Kill();
    EXPECT_EQ(RunToEnd(BlockCommand(name, {"count"})).Output, "1\n");
    EXPECT_FALSE(ShmExists(name));
}

// A process that keeps the gate, as one stopped in the middle of a counter
// update does (a process of its own: a forked one would share our holders'
// locks). Only an unaligned counter (a size that is not a multiple of 4) is
// updated under it: then attaches give up after the bound, and a detach
// leaves the counter one too high rather than race the update, but still
// lets go of the block, so the last holder removes it. An aligned counter's
// atomic add never waits.
class GateKeptByAnotherProcess : public testing::TestWithParam<std::int32_t> {};

TEST_P(GateKeptByAnotherProcess, HoldsUpOnlyAnUnalignedCounter) {
    const std::int32_t size = GetParam();
    const bool aligned = size % 4 == 0;
    const std::string name = FreshBlockName();
    auto keeper = std::make_unique<TCommonMemory>(name, size);
    auto leaver = std::make_unique<TCommonMemory>(name, size);
    ASSERT_EQ(leaver->UserCount, 2);
    TChildProcess gate({KYOYU_GATE_HOLDER_PATH, name});
    ASSERT_EQ(gate.ReadLine(), "held");

    {
        TCommonMemory late(name, size);
        EXPECT_EQ(late.UserCount, aligned ? 3 : 0);
        EXPECT_EQ(late.Failure().Error, aligned ? platform::TMappingError::None : platform::TMappingError::TimedOut);
    }
    leaver.reset();
    const auto raw = testing_support::SnapshotBlock(name, shared::BlockLength(static_cast<std::size_t>(size)));
    ASSERT_TRUE(raw.has_value());
    EXPECT_EQ(shared::ReadCounter(raw->data(), static_cast<std::size_t>(size)), aligned ? 1 : 2);
    keeper.reset();
    EXPECT_FALSE(ShmExists(name));
}

INSTANTIATE_TEST_SUITE_P(Sizes, GateKeptByAnotherProcess, testing::Values(17, 16),
                         [](const auto& Info) { return testing_support::CounterAlignment(Info.param); });

// One command waits at most once: once a wait for a stopped process has
// run out, the command's other calls fail at once, and the command says why
// with exit status 1. Each of these would wait three times, or twice,
// without that; "within about a second" is all that is asked here.
struct TOneWaitCase {
    const char* Label;
    std::int32_t Size;
    bool KeepGate;  // the stopped process keeps the gate; else the text lock
    std::vector<std::string> Arguments;
    bool Attaches;  // whether the command still attaches
    friend void PrintTo(const TOneWaitCase& Case, std::ostream* Out) { *Out << Case.Label; }
};

class OneWaitPerCommand : public testing::TestWithParam<TOneWaitCase> {};

TEST_P(OneWaitPerCommand, BehindAStoppedProcess) {
    const TOneWaitCase& c = GetParam();
    const std::string name = FreshBlockName();
    TCommonMemory keeper(name, c.Size);
    ASSERT_EQ(keeper.UserCount, 1);
    TStoppedProcess stopped([&] {
        const int fd = open(ShmPath(name).c_str(), O_RDWR);
        if (fd < 0) return false;
        return LockByte(fd, c.KeepGate ? kGateByte : kTextByte, F_WRLCK);
    });
    ASSERT_TRUE(stopped.Stopped());

    std::vector<std::string> arguments = {"--size", std::to_string(c.Size)};
    arguments.insert(arguments.end(), c.Arguments.begin(), c.Arguments.end());
    const auto started = std::chrono::steady_clock::now();
    const TRunResult result = StderrOf(BlockCommand(name, arguments));
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_EQ(stopped.HowItEnded(), "");
    EXPECT_LT(took, std::chrono::milliseconds(1800));
    EXPECT_EQ(result.ExitCode, 1);
    const std::string why = "another process kept " + ShmPath(name) + " locked for over a second";
    EXPECT_EQ(result.Output, "kyoyu-block: " + (c.Attaches ? name + ": " : "cannot attach to " + name + ": ") + why + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Commands, OneWaitPerCommand,
    testing::Values(TOneWaitCase{"LinesBehindATextCopy", 1024, false, {"lines", "a", "b"}, true},
                    TOneWaitCase{"ReadBehindATextCopy", 1024, false, {"read"}, true},
                    TOneWaitCase{"WriteBehindATextCopy", 1024, false, {"write", "x"}, true},
                    TOneWaitCase{"LinesOfAnUnalignedBlockBehindATextCopy", 17, false, {"lines", "a"}, true},
                    TOneWaitCase{"UnalignedCountBehindTheGate", 17, true, {"count"}, false},
                    TOneWaitCase{"UnalignedLinesBehindTheGate", 17, true, {"lines", "a"}, false}),
    [](const testing::TestParamInfo<TOneWaitCase>& Info) { return std::string(Info.param.Label); });

// A holder of an unaligned block whose text copy waited out a stopped
// process that also keeps the gate: its detach tries the gate once and,
// without it, leaves the counter (one too high, as a killed holder would)
// but still removes the block it was the last holder of.
TEST(StoppedProcesses, ADetachAfterAWaitRanOutDoesNotWaitAgain) {
    const std::string name = FreshBlockName();
    auto holder = std::make_unique<TCommonMemory>(name, 17);
    ASSERT_EQ(holder->UserCount, 1);
    TStoppedProcess stopped([&] {
        const int fd = open(ShmPath(name).c_str(), O_RDWR);
        return fd >= 0 && LockByte(fd, kTextByte, F_WRLCK) && LockByte(fd, kGateByte, F_WRLCK);
    });
    ASSERT_TRUE(stopped.Stopped());
    EXPECT_EQ(holder->ReadText(), "");
    EXPECT_EQ(holder->Failure().Error, platform::TMappingError::TimedOut);
    const auto started = std::chrono::steady_clock::now();
    holder.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500));
    ASSERT_EQ(stopped.HowItEnded(), "");
    EXPECT_FALSE(ShmExists(name));
}

// --- A dump whose output stalls ------------------------------------------------

const std::string kStalledText(100000, 'R');

// A dump whose output nobody takes (`dump | sleep 5`) holds no lock while it
// waits: it prints each piece once its look has let go, so a write goes
// through, and the dump goes on to the block's end once its output moves,
// saying last that its pieces may show the block at different times.
TEST(Dump, AStalledDumpKeepsNoWriterOut) {
    const std::string name = FreshBlockName();
    THolder keeper(name, {"--size", "200000"});
    ASSERT_EQ(RunToEnd(BlockCommand(name, {"--size", "200000", "write", kStalledText})).ExitCode, 0);
    TChildProcess dump({"/bin/sh", "-c", "exec " + Quoted(BlockCommand(name, {"--size", "200000", "dump"})) + " 2>&1"});
    while (!WaitsOnAFullPipe(dump.Pid())) {
        ASSERT_NE(StateOf(dump.Pid()), 'Z') << "ended without filling its pipe";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(StderrOf(BlockCommand(name, {"--size", "200000", "write", "after"})).Output, "");
    const std::string printed = dump.ReadAll();
    EXPECT_EQ(dump.Wait(), 0);
    EXPECT_EQ(printed.substr(0, 68), "00000000: 5252 5252 5252 5252 5252 5252 5252 5252  RRRRRRRRRRRRRRRR\n");
    const std::string note =
        "kyoyu-block: warning: " + name + " changed while it was dumped: its pieces may show it at different times\n";
    ASSERT_GE(printed.size(), note.size());
    EXPECT_EQ(printed.substr(printed.size() - note.size()), note);
    // 200,004 bytes, sixteen a line, and the note.
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 12502);
    EXPECT_EQ(RunToEnd(BlockCommand(name, {"--size", "200000", "read"})).Output, "after\n");
}

// dump ends at once when nobody reads on (`dump | head -1`) and when asked to
// stop, on a 1 GiB object that is all one hole.
TEST(Dump, EndsAtOnceOnAClosedOutputAndOnARequestToStop) {
    const std::string name = FreshBlockName();
    const int fd = open(ShmPath(name).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, off_t(1) << 30), 0);
    close(fd);
    const std::string zeros = "00000000: 0000 0000 0000 0000 0000 0000 0000 0000  ................\n";
    const TRunResult head =
        RunToEnd({"/bin/bash", "-c", "complaints=$(mktemp); " + Quoted(BlockCommand(name, {"dump"})) +
                                         " 2>\"$complaints\" | head -1; status=${PIPESTATUS[0]}; cat \"$complaints\"; "
                                         "rm \"$complaints\"; echo \"dump=$status\""});
    EXPECT_EQ(head.Output, zeros +
                               "kyoyu-block: " + name + " is 1073741824 bytes, not 1028: no block of --size 1024\n"
                               "kyoyu-block: cannot write output: Broken pipe\ndump=1\n");
    TChildProcess dump(BlockCommand(name, {"dump"}));
    EXPECT_EQ(dump.ReadLine() + "\n", zeros);
    dump.Kill(SIGTERM);
    dump.ReadAll();
    EXPECT_EQ(dump.Wait(), 1);
    unlink(ShmPath(name).c_str());
}

// --- Resource limits ------------------------------------------------------------

// ulimit -f below the block: the reservation fails (SIGXFSZ is ignored) and
// says so, and what was made is removed.
TEST(ResourceLimits, AFileSizeLimitFailsTheAttachAndLeavesNothing) {
    const std::string name = FreshBlockName();
    const TRunResult result =
        Shell({"/bin/sh", "-c", "ulimit -f 1; exec " + Quoted(BlockCommand(name, {"count"}))}, "2>&1 >/dev/null");
    EXPECT_EQ(result.ExitCode, 1);
    EXPECT_EQ(result.Output, "kyoyu-block: cannot attach to " + name + ": cannot reserve 1028 bytes: File too large\n");
    EXPECT_FALSE(ShmExists(name));
}

// Commands on a large block in a small address space: each copies no more
// than a piece of the text at a time, whatever its length, and the holder
// detaches however the command ends. Each case runs in a private mount
// namespace with a tmpfs of its own on /dev/shm, beside a holder of the
// block; the text is written into the file by hand, and every run of 'Q's
// in the output is squeezed to one.
struct TLargeBlockCase {
    const char* Label;
    const char* Text;  // "full": 'Q's over the whole text area, no zero byte
    std::vector<std::string> Arguments;
    int AddressSpace;  // MiB beyond the block (peek maps nothing)
    const char* Printed;
    friend void PrintTo(const TLargeBlockCase& Case, std::ostream* Out) { *Out << Case.Label; }
};

class LargeBlockInASmallAddressSpace : public testing::TestWithParam<TLargeBlockCase> {};

TEST_P(LargeBlockInASmallAddressSpace, NeedsNoCopyOfTheTextAndDetaches) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' runtime needs a large address space of its own";
#endif
    if (RunToEnd({"/bin/sh", "-c", "unshare -m --propagation private mount -t tmpfs tmpfs /mnt 2>/dev/null"}).ExitCode != 0)
        GTEST_SKIP() << "cannot mount a tmpfs in a private mount namespace here";
    const TLargeBlockCase& c = GetParam();
    const std::string name = FreshBlockName();
    const std::int64_t size = 256 << 20;
    const std::string sizeOption = "--size " + std::to_string(size) + " ";
    const std::string tool = Quoted({KYOYU_BLOCK_PATH, "--name", name});
    const std::string fill = std::string(c.Text) == "full"
                                 ? "head -c " + std::to_string(size) + " /dev/zero | tr '\\0' Q"
                                 : "printf '%s\\0' " + Quoted({c.Text});
    const std::int64_t limit = c.AddressSpace == 0 ? 64 << 20 : size + (std::int64_t(c.AddressSpace) << 20);
    const std::string script =
        "mount -t tmpfs -o size=300m tmpfs /dev/shm || exit 99; "
        "mkfifo /dev/shm/.stdin && { " + tool + sizeOption + "hold </dev/shm/.stdin >/dev/shm/.arrival & } && "
        "exec 3>/dev/shm/.stdin && rm /dev/shm/.stdin || exit 99; "
        "for i in $(seq 1000); do [ -s /dev/shm/.arrival ] && break; sleep 0.01; done; " +
        fill + " | dd of=/dev/shm/" + name + " conv=notrunc bs=1M status=none; " +
        "/usr/bin/prlimit --as=" + std::to_string(limit) + " " + tool + sizeOption + Quoted(c.Arguments) +
        "2>&1 | tr -s Q; echo \"exit=$?\"; " + tool + sizeOption + "count; exec 3>&-; wait";
    const TRunResult result = RunToEnd({"/usr/bin/unshare", "-m", "--propagation", "private", "/bin/bash", "-o", "pipefail", "-c", script});
    // The holder's count after the command: it detached.
    EXPECT_EQ(result.Output, std::string(c.Printed) + "exit=0\n2\n");
}

INSTANTIATE_TEST_SUITE_P(
    Commands, LargeBlockInASmallAddressSpace,
    testing::Values(TLargeBlockCase{"PeekOfAShortText", "in a large block", {"peek"}, 0, "1\nin a large block\n"},
                    TLargeBlockCase{"PeekOfAFullText", "full", {"peek"}, 0, "1\nQ\n"},
                    TLargeBlockCase{"ReadOfAFullText", "full", {"read"}, 64, "Q\n"},
                    TLargeBlockCase{"LinesOverAFullText", "full", {"lines", "a", "b"}, 64, "a\r\nb\r\n\n"},
                    TLargeBlockCase{"WriteOverAFullText", "full", {"write", "x"}, 64, ""}),
    [](const testing::TestParamInfo<TLargeBlockCase>& Info) { return std::string(Info.param.Label); });

// --- A peer that maps the block itself -------------------------------------------

// A Python reader of a stale object, mapped with mmap as
// multiprocessing.shared_memory maps one, reads it without pause while a
// holder attaches and resets it: the reset must never make the object
// shorter than the reader's view (a read past the end would be SIGBUS).
TEST(Peers, AReaderMappingAStaleBlockNeverFaultsDuringAReset) {
    if (RunToEnd({"/bin/sh", "-c", "command -v python3"}).ExitCode != 0) GTEST_SKIP() << "no python3";
    const std::string reader =
        "import mmap, os, select, sys\n"
        "fd = os.open(sys.argv[1], os.O_RDONLY)\n"
        "view = mmap.mmap(fd, 1028, prot=mmap.PROT_READ)\n"
        "print('mapped', flush=True)\n"
        "while not select.select([sys.stdin], [], [], 0)[0]:\n"
        "    view[:]\n"
        "print('read on', flush=True)\n";
    for (int round = 0; round < 20; ++round) {
        const std::string name = FreshBlockName();
        {
            THolder killed(name);
            ASSERT_EQ(RunToEnd(BlockCommand(name, {"write", "stale"})).ExitCode, 0);
            killed.Kill();
        }
        TChildProcess peer({"/usr/bin/python3", "-c", reader, ShmPath(name)});
        ASSERT_EQ(peer.ReadLine(), "mapped");
        ASSERT_EQ(RunToEnd(BlockCommand(name, {"write", "fresh"})).ExitCode, 0);
        peer.CloseStdin();
        EXPECT_EQ(peer.ReadLine(), "read on") << "round " << round;
        EXPECT_EQ(peer.Wait(), 0) << "round " << round;
    }
}

// --- Record locks, as a Windows program under Wine takes them -------------------

// A Windows program copies texts under LockFileEx, which the wineserver holds
// as a record lock of its own process on the text byte. A writer's lock keeps
// our reads, peeks and writes out for the bound; a reader's keeps out only
// writes.
struct TRecordLockCase {
    const char* Label;
    short Type;  // of the record lock on the text byte
    std::vector<std::string> Arguments;
    const char* Printed;  // when the command gets in; else it says why not
    const char* Refused;  // what the refusal says before the name
    friend void PrintTo(const TRecordLockCase& Case, std::ostream* Out) { *Out << Case.Label; }
};

class RecordLockOnTheText : public testing::TestWithParam<TRecordLockCase> {};

TEST_P(RecordLockOnTheText, KeepsOutOnlyWhatItExcludes) {
    const TRecordLockCase& c = GetParam();
    const std::string name = FreshBlockName();
    TCommonMemory keeper(name, 1024);
    ASSERT_EQ(keeper.UserCount, 1);
    keeper.WriteText("under a record lock");
    TStoppedProcess locking([&] {
        const int fd = open(ShmPath(name).c_str(), O_RDWR);
        return fd >= 0 && LockByte(fd, kTextByte, c.Type, F_SETLK);
    });
    ASSERT_TRUE(locking.Stopped());

    const auto started = std::chrono::steady_clock::now();
    const std::vector<std::string> command = BlockCommand(name, c.Arguments);
    const TRunResult result = c.Printed ? RunToEnd(command) : StderrOf(command);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1800));
    ASSERT_EQ(locking.HowItEnded(), "");
    if (c.Printed) {
        EXPECT_EQ(result.ExitCode, 0);
        EXPECT_EQ(result.Output, c.Printed);
    } else {
        EXPECT_EQ(result.ExitCode, 1);
        EXPECT_EQ(result.Output, "kyoyu-block: " + std::string(c.Refused) + name + ": another process kept " +
                                     ShmPath(name) + " locked for over a second\n");
    }
    locking.Kill();
    EXPECT_EQ(keeper.ReadText(), "under a record lock");  // no write got past it
}

INSTANTIATE_TEST_SUITE_P(
    Commands, RecordLockOnTheText,
    testing::Values(TRecordLockCase{"WriterKeepsReadOut", F_WRLCK, {"read"}, nullptr, ""},
                    TRecordLockCase{"WriterKeepsPeekOut", F_WRLCK, {"peek"}, nullptr, "cannot peek at "},
                    TRecordLockCase{"WriterKeepsWriteOut", F_WRLCK, {"write", "x"}, nullptr, ""},
                    TRecordLockCase{"ReaderLetsReadIn", F_RDLCK, {"read"}, "under a record lock\n", nullptr},
                    TRecordLockCase{"ReaderLetsPeekIn", F_RDLCK, {"peek"}, "1\nunder a record lock\n", nullptr},
                    TRecordLockCase{"ReaderKeepsWriteOut", F_RDLCK, {"write", "x"}, nullptr, ""}),
    [](const testing::TestParamInfo<TRecordLockCase>& Info) { return std::string(Info.param.Label); });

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
