// Many processes attaching and detaching at once, some killed at random
// moments, a writer racing a reader, a writer among readers that never
// pause, and copies that start together on a block whose holders were
// killed. Bounded by counts, not by time.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "shared/BlockLayout.h"
#include "shared/CommonMemory.h"
#include "support/BlockNames.h"
#include "support/BlockSnapshot.h"
#include "support/BlockTool.h"
#include "support/ChildProcess.h"
#include "support/Shell.h"

using testing_support::BlockCommand;
using testing_support::FreshBlockName;
using testing_support::Quoted;
using testing_support::RunToEnd;
using testing_support::ShmExists;
using testing_support::THolder;

namespace {

constexpr std::int32_t kSize = 64;
constexpr int kWrongBlock = 3;
constexpr int kNotCounted = 4;

// Runs `Body` in a forked child that ends with its result as exit code.
template <typename TBody>
pid_t Fork(TBody Body) {
    const pid_t pid = fork();
    if (pid == 0) {
        // A churner never outlives the test, even when the test is killed.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        _exit(Body());
    }
    return pid;
}

// Exit code of a reaped child, or -1 when a signal ended it.
int Reap(pid_t Pid) {
    int status = 0;
    waitpid(Pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Attaches and detaches forever, checking each time with `JoinedRightBlock`.
template <typename TCheck>
int Churn(const std::string& Name, TCheck JoinedRightBlock) {
    for (;;) {
        TCommonMemory memory(Name, kSize);
        if (!JoinedRightBlock(memory)) return kWrongBlock;
    }
}

// Keeps `Children` churners running and kills one at random `Kills` times.
template <typename TSpawn>
void KillAtRandom(int Children, int Kills, TSpawn Spawn) {
    std::mt19937 random(static_cast<unsigned>(getpid()));
    std::vector<pid_t> running;
    for (int i = 0; i < Children; ++i) running.push_back(Spawn());
    for (int k = 0; k < Kills; ++k) {
        usleep(std::uniform_int_distribution<useconds_t>(0, 2000)(random));
        const std::size_t victim = std::uniform_int_distribution<std::size_t>(0, running.size() - 1)(random);
        kill(running[victim], SIGKILL);
        EXPECT_EQ(Reap(running[victim]), -1) << "a churner found itself in the wrong block";
        running[victim] = Spawn();
    }
    for (pid_t pid : running) {
        kill(pid, SIGKILL);
        EXPECT_EQ(Reap(pid), -1) << "a churner found itself in the wrong block";
    }
}

}  // namespace

TEST(BlockStress, ChurnNextToALiveHolderNeverLeavesItsBlock) {
    const std::string name = FreshBlockName();
    const std::string sentinel = "still the same block";
    constexpr int kKills = 1000;
    {
        TCommonMemory keeper(name, kSize);
        keeper.WriteText(sentinel);
        // Joining a reset or an unlinked block would show an empty text or
        // make this holder the first one.
        KillAtRandom(4, kKills, [&] {
            return Fork([&] {
                return Churn(name, [&](TCommonMemory& Memory) { return Memory.UserCount >= 2 && Memory.ReadText() == sentinel; });
            });
        });
        EXPECT_EQ(keeper.ReadText(), sentinel);
        // Killed holders never count themselves out: one too high each at most.
        const auto raw = testing_support::SnapshotBlock(name, shared::BlockLength(kSize));
        ASSERT_TRUE(raw.has_value());
        const std::int32_t counter = shared::ReadCounter(raw->data(), kSize);
        EXPECT_GE(counter, 1);
        EXPECT_LE(counter, 1 + kKills + 4);
    }
    EXPECT_FALSE(ShmExists(name));
}

TEST(BlockStress, ChurnWithoutAKeeperAlwaysJoinsTheLinkedBlock) {
    // Here the last holder keeps leaving and a stale block keeps being left
    // behind, so attaches race the unlink and the reset.
    const std::string name = FreshBlockName();
    KillAtRandom(4, 1000, [&] {
        return Fork([&] {
            return Churn(name, [&](TCommonMemory& Memory) {
                Memory.WriteText("x");
                // The name must lead to a block some process holds: ours.
                const auto raw = testing_support::SnapshotBlock(name, shared::BlockLength(kSize));
                return Memory.UserCount >= 1 && raw && shared::ReadCounter(raw->data(), kSize) >= 1;
            });
        });
    });
    {
        TCommonMemory next(name, kSize);
        EXPECT_EQ(next.UserCount, 1);
        EXPECT_EQ(next.ReadText(), "");
    }
    EXPECT_FALSE(ShmExists(name));
}

TEST(BlockStress, ReaderNeverSeesAHalfWrittenText) {
    const std::string name = FreshBlockName();
    const std::string longText(1000, 'L');
    const std::string shortText(300, 's');
    TCommonMemory reader(name, 1024);
    reader.WriteText(longText);
    const pid_t writer = Fork([&] {
        TCommonMemory memory(name, 1024);
        for (int i = 0; i < 50000; ++i) memory.WriteText(i % 2 ? longText : shortText);
        return 0;
    });
    // Read for as long as the writer writes; a torn text is empty, mixed or a
    // prefix of one of the two.
    int torn = 0;
    int status = 0;
    while (waitpid(writer, &status, WNOHANG) == 0) {
        const std::string text = reader.ReadText();
        if (text != longText && text != shortText) ++torn;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(torn, 0);
}

// Seven readers that never all let go of the text at the same moment, and a
// writer: every write gets in within the wait bound (none is dropped as
// timed out), and no reader sees a torn text or waits in vain.
TEST(BlockStress, AWriterGetsPastReadersThatNeverPause) {
    constexpr int kReaders = 7;
    constexpr int kWrites = 100;
    const std::string name = FreshBlockName();
    const std::string first(1000, 'a');
    const std::string second(1000, 'b');
    TCommonMemory writer(name, 1024);
    writer.WriteText(first);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    std::vector<pid_t> readers;
    for (int i = 0; i < kReaders; ++i) {
        readers.push_back(Fork([&] {
            TCommonMemory reader(name, 1024);
            for (bool told = false;; told = true) {
                const std::string text = reader.ReadText();
                if (text != first && text != second) return kWrongBlock;
                if (!told && write(ready[1], "r", 1) != 1) return kWrongBlock;
            }
        }));
    }
    close(ready[1]);
    char byte = 0;
    for (int i = 0; i < kReaders; ++i) ASSERT_EQ(read(ready[0], &byte, 1), 1) << "a reader did not start";
    close(ready[0]);
    int written = 0;
    while (written < kWrites && writer.Failure().Error == platform::TMappingError::None)
        writer.WriteText(++written % 2 ? second : first);
    EXPECT_EQ(writer.Failure().Error, platform::TMappingError::None)
        << "write " << written << " of " << kWrites << ": " << platform::DescribeFailure(writer.Failure());
    for (const pid_t pid : readers) {
        kill(pid, SIGKILL);
        EXPECT_EQ(Reap(pid), -1) << "a reader saw a torn text, or gave up waiting";
    }
}

// Counter updates from several processes at once, as attaches and detaches
// make them but many more: every one must land, whether it is an atomic add
// (aligned) or a plain one under the gate (a size that is not a multiple of 4).
class ConcurrentCounts : public testing::TestWithParam<std::int32_t> {};

TEST_P(ConcurrentCounts, NeverLoseAnUpdate) {
    const std::string name = FreshBlockName();
    const std::int32_t size = GetParam();
    TCommonMemory keeper(name, size);
    ASSERT_EQ(keeper.UserCount, 1);
    std::vector<pid_t> children;
    for (int i = 0; i < 4; ++i) {
        children.push_back(Fork([&] {
            const std::size_t offset = static_cast<std::size_t>(size);
            platform::TMappingHandle handle = platform::OpenMapping(name);
            platform::TMappedView view = platform::MapView(handle, shared::BlockLength(offset));
            handle.ReleaseGate();
            if (!view) return kWrongBlock;
            for (int k = 0; k < 20000; ++k) {
                for (const std::int32_t delta : {1, -1}) {
                    handle.LockGate();
                    if (!platform::AddToCounter(handle, view, offset, delta)) return kNotCounted;
                    handle.ReleaseGate();
                }
            }
            return 0;
        }));
    }
    for (pid_t pid : children) EXPECT_EQ(Reap(pid), 0);
    const auto raw = testing_support::SnapshotBlock(name, shared::BlockLength(static_cast<std::size_t>(size)));
    ASSERT_TRUE(raw.has_value());
    EXPECT_EQ(shared::ReadCounter(raw->data(), static_cast<std::size_t>(size)), 1);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ConcurrentCounts, testing::Values(64, 63),
                         [](const auto& Info) { return testing_support::CounterAlignment(Info.param); });

// --- Copies that start together on a dead block -------------------------------

namespace {

// A block whose holders were all killed: its text and counter are a dead
// block's, and nobody holds it.
void LeaveDeadBlock(const std::string& Name, int Holders) {
    std::vector<THolder> holders;
    for (int i = 0; i < Holders; ++i) {
        holders.emplace_back(Name);
        ASSERT_EQ(holders.back().Arrival, std::to_string(i + 1));
    }
    ASSERT_EQ(RunToEnd(BlockCommand(Name, {"write", "the dead block's text"})).ExitCode, 0);
    for (THolder& holder : holders) holder.Kill();
}

// Commands started at once: each waits in a shell for its stdin to close,
// and all are released together.
std::vector<std::string> StartedTogether(const std::vector<std::vector<std::string>>& Commands) {
    std::vector<std::unique_ptr<testing_support::TChildProcess>> waiting;
    for (const auto& command : Commands)
        waiting.push_back(std::make_unique<testing_support::TChildProcess>(
            std::vector<std::string>{"/bin/sh", "-c", "read -r _; exec " + Quoted(command) + " 2>/dev/null"}));
    for (auto& child : waiting) child->CloseStdin();
    std::vector<std::string> outputs;
    for (auto& child : waiting) {
        outputs.push_back(child->ReadAll());
        child->Wait();
    }
    return outputs;
}

}  // namespace

// However many arrive at once, none may take the dead block's text: the
// first resets it, and every other joins the reset block.
TEST(BlockStress, ReadersStartedTogetherNeverSeeADeadBlock) {
    constexpr int kRounds = 150;
    constexpr int kReaders = 8;
    for (int round = 0; round < kRounds; ++round) {
        const std::string name = FreshBlockName();
        LeaveDeadBlock(name, 2);
        const std::vector<std::string> outputs =
            StartedTogether(std::vector<std::vector<std::string>>(kReaders, BlockCommand(name, {"read"})));
        for (const std::string& output : outputs) ASSERT_EQ(output, "\n") << "round " << round;
        ASSERT_FALSE(ShmExists(name)) << "round " << round;
    }
}

// A discard racing a new holder: the holder either finds nothing and makes a
// new block, or finds the dead one reset; its arrival number is 1 either way.
TEST(BlockStress, AHolderRacingADiscardNeverGoesOnFromADeadCount) {
    constexpr int kRounds = 150;
    for (int round = 0; round < kRounds; ++round) {
        const std::string name = FreshBlockName();
        LeaveDeadBlock(name, 3);
        const std::vector<std::string> outputs =
            StartedTogether({BlockCommand(name, {"discard"}), BlockCommand(name, {"lines", "x"}),
                             BlockCommand(name, {"count"})});
        ASSERT_TRUE(outputs[1] == "x\r\n\n") << "round " << round << ": " << outputs[1];
        ASSERT_TRUE(outputs[2] == "1\n" || outputs[2] == "2\n") << "round " << round << ": " << outputs[2];
        ASSERT_FALSE(ShmExists(name)) << "round " << round;
    }
}
