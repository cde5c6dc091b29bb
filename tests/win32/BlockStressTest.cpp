// Several processes on one block at once: the counter loses no update, and
// a reader never sees a half-written text. Bounded by counts, not by time.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shared/BlockLayout.h"
#include "shared/CommonMemory.h"
#include "support/BlockNames.h"
#include "support/BlockSnapshot.h"
#include "support/ChildProcess.h"

using testing_support::FreshBlockName;
using testing_support::TChildProcess;

namespace {

std::vector<std::string> Churner(const char* Mode, const std::string& Name, int Count, std::int32_t Size) {
    return {KYOYU_BLOCK_CHURNER_PATH, Mode, Name, std::to_string(Count), std::to_string(Size)};
}

}  // namespace

// Processes of their own, since the mutex that orders the counter's updates
// does not keep out another holder in the same thread.
class ConcurrentAttaches : public testing::TestWithParam<std::int32_t> {};

TEST_P(ConcurrentAttaches, LoseNoCount) {
    const std::string name = FreshBlockName();
    const std::int32_t size = GetParam();
    TCommonMemory keeper(name, size);
    ASSERT_EQ(keeper.UserCount, 1);
    std::vector<TChildProcess> churners;
    for (int i = 0; i < 8; ++i) churners.emplace_back(Churner("attach", name, 200, size));
    for (TChildProcess& churner : churners) EXPECT_EQ(churner.Wait(), 0) << "an arrival number out of range";
    const auto raw = testing_support::SnapshotBlock(name, shared::BlockLength(static_cast<std::size_t>(size)));
    ASSERT_TRUE(raw);
    EXPECT_EQ(shared::ReadCounter(raw->data(), static_cast<std::size_t>(size)), 1);
}

// An aligned counter takes an atomic add; an unaligned one (a size that is
// not a multiple of 4) plain steps under the mutex.
INSTANTIATE_TEST_SUITE_P(Sizes, ConcurrentAttaches, testing::Values(1024, 1023),
                         [](const auto& Info) { return testing_support::CounterAlignment(Info.param); });

TEST(BlockStressWin, ReaderNeverSeesATornText) {
    const std::string name = FreshBlockName();
    TCommonMemory reader(name, 1024);
    TChildProcess writer(Churner("write", name, 2000, 1024));
    ASSERT_EQ(writer.ReadLine(), "attached");
    const std::string allA(1020, 'a');
    const std::string allB(1020, 'b');
    int torn = 0;
    int whole = 0;
    // Each read is one whole text, or nothing before the writer's first.
    for (int i = 0; i < 3000; ++i) {
        const std::string text = reader.ReadText();
        if (text == allA || text == allB) {
            ++whole;
        } else if (!text.empty()) {
            ++torn;
        }
    }
    EXPECT_EQ(writer.Wait(), 0);
    EXPECT_EQ(torn, 0);
    EXPECT_GT(whole, 0);
}
