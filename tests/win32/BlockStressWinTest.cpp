// Several processes on one block at once: the counter loses no update, and
// a reader never sees a half-written text. Bounded by counts, not by time.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shared/BlockLayout.h"
#include "shared/CommonMemory.h"
#include "support/BlockNames.h"
#include "support/ChildProcess.h"

using testing_support::FreshBlockName;
using testing_support::TChildProcess;

namespace {

std::vector<std::string> Churner(const char* Mode, const std::string& Name, int Count) {
    return {KYOYU_BLOCK_CHURNER_PATH, Mode, Name, std::to_string(Count)};
}

}  // namespace

TEST(BlockStressWin, ConcurrentAttachesLoseNoCount) {
    const std::string name = FreshBlockName();
    TCommonMemory keeper(name, 1024);
    ASSERT_EQ(keeper.UserCount, 1);
    std::vector<TChildProcess> churners;
    for (int i = 0; i < 8; ++i) churners.emplace_back(Churner("attach", name, 200));
    for (TChildProcess& churner : churners) EXPECT_EQ(churner.Wait(), 0) << "an arrival number out of range";
    const auto raw = platform::SnapshotMapping(name, shared::BlockLength(1024));
    ASSERT_TRUE(raw);
    EXPECT_EQ(shared::ReadCounter(raw->data(), 1024), 1);
}

TEST(BlockStressWin, ReaderNeverSeesATornText) {
    const std::string name = FreshBlockName();
    TCommonMemory reader(name, 1024);
    TChildProcess writer(Churner("write", name, 2000));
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
