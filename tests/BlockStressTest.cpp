// Many processes attaching and detaching at once, some killed at random
// moments, and a writer racing a reader. Bounded by counts, not by time.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "shared/BlockLayout.h"
#include "shared/CommonMemory.h"
#include "support/BlockNames.h"

using testing_support::FreshBlockName;
using testing_support::ShmExists;

namespace {

constexpr std::int32_t kSize = 64;
constexpr int kWrongBlock = 3;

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
                return Churn(name, [&](TCommonMemory& m) { return m.UserCount >= 2 && m.ReadText() == sentinel; });
            });
        });
        EXPECT_EQ(keeper.ReadText(), sentinel);
        // Killed holders never count themselves out: one too high each at most.
        const auto raw = platform::SnapshotMapping(name, shared::BlockLength(kSize));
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
            return Churn(name, [&](TCommonMemory& m) {
                m.WriteText("x");
                // The name must lead to a block some process holds: ours.
                const auto raw = platform::SnapshotMapping(name, shared::BlockLength(kSize));
                return m.UserCount >= 1 && raw && shared::ReadCounter(raw->data(), kSize) >= 1;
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
                    platform::AddToCounter(view, offset, delta);
                    handle.ReleaseGate();
                }
            }
            return 0;
        }));
    }
    for (pid_t pid : children) EXPECT_EQ(Reap(pid), 0);
    const auto raw = platform::SnapshotMapping(name, shared::BlockLength(static_cast<std::size_t>(size)));
    ASSERT_TRUE(raw.has_value());
    EXPECT_EQ(shared::ReadCounter(raw->data(), static_cast<std::size_t>(size)), 1);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ConcurrentCounts, testing::Values(64, 63),
                         [](const testing::TestParamInfo<std::int32_t>& param) {
                             return param.param % 4 == 0 ? std::string("Aligned") : std::string("Unaligned");
                         });
