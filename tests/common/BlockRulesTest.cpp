// The holder's rules for texts, the counter and failures, within one process,
// on every system: the same tables run on Linux and under Wine. They show the
// rules, not the locking. The cases with two holders (arrival numbers, the
// text table, clear, the survivor) take their holders' locks as two processes
// would only on Linux, where OFD locks belong to each holder's own
// descriptor. On Windows the block's mutex belongs to the thread and is
// re-entrant, so two holders here never keep each other out; the Windows
// suite holds those locks from other processes (tests/win32/).

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "shared/BlockLayout.h"
#include "shared/CommonMemory.h"
#include "support/BlockNames.h"
#include "support/BlockSnapshot.h"

using testing_support::FreshBlockName;

namespace {

// The raw bytes of a live block, as another program would see them.
std::string RawBlock(const std::string& Name, std::int32_t Size) {
    return testing_support::SnapshotBlock(Name, shared::BlockLength(static_cast<std::size_t>(Size))).value_or(std::string());
}

// No live block of that name (made for 1024 bytes) is left for anyone to open.
bool BlockGone(const std::string& Name) { return !testing_support::SnapshotBlock(Name, shared::BlockLength(1024)).has_value(); }

}  // namespace

TEST(BlockRules, ArrivalNumbersFollowAttachesAndDetaches) {
    const std::string name = FreshBlockName();
    auto first = std::make_unique<TCommonMemory>(name, 1024);
    TCommonMemory second(name, 1024);
    EXPECT_EQ(first->UserCount, 1);
    EXPECT_EQ(second.UserCount, 2);
    first.reset();
    TCommonMemory third(name, 1024);
    EXPECT_EQ(third.UserCount, 2);
    EXPECT_EQ(second.UserCount, 2);  // a holder's number is not refreshed
}

struct TTextCase {
    const char* Label;
    std::int32_t Size;
    std::string Before;   // written first, to show what a later write leaves
    std::string Written;
    std::string ExpectedText;
    std::string ExpectedArea;  // the start of the text area afterwards
    friend void PrintTo(const TTextCase& Case, std::ostream* Out) { *Out << Case.Label; }
};

class TextRules : public testing::TestWithParam<TTextCase> {};

TEST_P(TextRules, StoresCutsAndTerminates) {
    const TTextCase& c = GetParam();
    const std::string name = FreshBlockName();
    TCommonMemory memory(name, c.Size);
    TCommonMemory reader(name, c.Size);
    if (!c.Before.empty()) memory.WriteText(c.Before);
    memory.WriteText(c.Written);
    EXPECT_EQ(reader.ReadText(), c.ExpectedText);
    const std::string raw = RawBlock(name, c.Size);
    ASSERT_EQ(raw.size(), shared::BlockLength(static_cast<std::size_t>(c.Size)));
    EXPECT_EQ(raw.substr(0, c.ExpectedArea.size()), c.ExpectedArea);
    EXPECT_EQ(shared::ReadCounter(raw.data(), static_cast<std::size_t>(c.Size)), 2);  // counter untouched
}

const std::string kFits(1020, 'x');
const std::string kOneOver(1021, 'y');

INSTANTIATE_TEST_SUITE_P(
    Cases, TextRules,
    testing::Values(
        TTextCase{"Empty", 1024, "abc", "", "", std::string(4, '\0')},
        TTextCase{"ShorterAfterLonger", 1024, "sixsix", "abc", "abc", std::string("abc\0\0\0\0", 7)},
        TTextCase{"SizeMinusFourStoredWhole", 1024, "", kFits, kFits, kFits + std::string(4, '\0')},
        TTextCase{"SizeMinusThreeLosesLastByte", 1024, "", kOneOver, kOneOver.substr(0, 1020),
                  kOneOver.substr(0, 1020) + std::string(4, '\0')},
        TTextCase{"AreaTooSmallForAnyText", 3, "", "abc", "", std::string(3, '\0')},
        // The counter then sits at an odd offset.
        TTextCase{"OddSize", 7, "", "abcdef", "abc", std::string("abc\0\0\0\0", 7)}),
    [](const testing::TestParamInfo<TTextCase>& Info) { return std::string(Info.param.Label); });

TEST(BlockRules, WriteLinesStoresEachLineWithCrLf) {
    const std::string name = FreshBlockName();
    TCommonMemory memory(name, 1024);
    memory.Lines.Add("a");
    memory.Lines.Add("a");  // equal lines are kept
    memory.WriteLines();
    EXPECT_EQ(RawBlock(name, 1024).substr(0, 10), std::string("a\r\na\r\n\0\0\0\0", 10));
    EXPECT_EQ(memory.ReadText(), "a\r\na\r\n");
}

// Button3 and `kyoyu-block lines`: what was there before, in the block and
// in the list, is gone; the block holds the lines alone.
TEST(BlockRules, WriteLinesAndReadBackReplacesTextAndList) {
    const std::string name = FreshBlockName();
    TCommonMemory memory(name, 32);
    TCommonMemory other(name, 32);
    memory.Lines.Add("old");
    other.WriteText(std::string(20, 'q'));
    EXPECT_EQ(WriteLinesAndReadBack(memory, {"x", "", "y"}), "x\r\n\r\ny\r\n");
    EXPECT_EQ(RawBlock(name, 32).substr(0, 32), std::string("x\r\n\r\ny\r\n") + std::string(24, '\0'));
    EXPECT_EQ(memory.Lines.Count(), 3u);
    EXPECT_EQ(other.ReadText(), "x\r\n\r\ny\r\n");
}

TEST(BlockRules, ClearZeroesTheAreaAndKeepsTheCounter) {
    const std::string name = FreshBlockName();
    TCommonMemory memory(name, 16);
    TCommonMemory other(name, 16);
    memory.Lines.Add("line");
    memory.WriteText(std::string(12, 'q'));
    memory.Clear();
    EXPECT_EQ(memory.Lines.Count(), 0u);
    const std::string raw = RawBlock(name, 16);
    EXPECT_EQ(raw.substr(0, 16), std::string(16, '\0'));
    EXPECT_EQ(shared::ReadCounter(raw.data(), 16), 2);
    memory.WriteLines();  // the cleared list writes the empty text
    EXPECT_EQ(other.ReadText(), "");
}

TEST(BlockRules, LastCleanDetachLeavesNothingBehind) {
    const std::string name = FreshBlockName();
    {
        TCommonMemory memory(name, 1024);
        memory.WriteText("left over?");
        EXPECT_FALSE(BlockGone(name));
    }
    EXPECT_TRUE(BlockGone(name));
    TCommonMemory next(name, 1024);
    EXPECT_EQ(next.UserCount, 1);
    EXPECT_EQ(next.ReadText(), "");
}

TEST(BlockRules, SurvivorKeepsTheTextAfterAnotherHolderLeaves) {
    const std::string name = FreshBlockName();
    TCommonMemory stays(name, 1024);
    {
        TCommonMemory leaves(name, 1024);
        leaves.WriteText("still here");
    }
    EXPECT_EQ(stays.ReadText(), "still here");
    EXPECT_EQ(shared::ReadCounter(RawBlock(name, 1024).data(), 1024), 1);
}

class RefusedNames : public testing::TestWithParam<std::string> {};

TEST_P(RefusedNames, LeaveTheHolderUnattached) {
    TCommonMemory memory(GetParam(), 1024);
    EXPECT_EQ(memory.UserCount, 0);
    EXPECT_NE(memory.Failure().Error, platform::TMappingError::None);
    memory.WriteText("nowhere");
    EXPECT_EQ(memory.ReadText(), "");
    memory.Clear();
    memory.WriteLines();
}

std::string RefusedNameLabel(const testing::TestParamInfo<std::string>& Info) {
    static const char* const labels[] = {"Empty", "Slash", "SlashInside", "LeadingSlash", "TooLong", "NulInside"};
    return labels[Info.index];
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedNames,
                         testing::Values("", "/", "a/b", "/leading", std::string(256, 'n'),
                                         std::string("nul\0inside", 10)),
                         RefusedNameLabel);

TEST(BlockRules, NegativeSizeLeavesTheHolderUnattached) {
    const std::string name = FreshBlockName();
    TCommonMemory memory(name, -1);
    EXPECT_EQ(memory.UserCount, 0);
    EXPECT_TRUE(BlockGone(name));
}

// Lengths that no block has: none at all, and one whose bytes would reach
// the Linux block's lock bytes at 2^40 (only where a length can be that
// long). Refused before anything is made, by every kind of block.
struct TRefusedLength {
    const char* Label;
    std::uint64_t Length;
};

class RefusedLengths : public testing::TestWithParam<TRefusedLength> {};

TEST_P(RefusedLengths, AreRefusedAndLeaveNothing) {
    const std::uint64_t length = GetParam().Length;
    if (length > std::numeric_limits<std::size_t>::max()) GTEST_SKIP() << "no length that long here";
    const std::string name = FreshBlockName();
    const platform::TMappingHandle made = platform::CreateMapping(name, static_cast<std::size_t>(length));
    EXPECT_FALSE(made);
    EXPECT_EQ(made.Failure().Error, platform::TMappingError::BadLength);
    const platform::TMappingHandle kept = platform::KeepMapping(name, static_cast<std::size_t>(length));
    EXPECT_FALSE(kept);
    EXPECT_EQ(kept.Failure().Error, platform::TMappingError::BadLength);
    EXPECT_TRUE(BlockGone(name));
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedLengths,
                         testing::Values(TRefusedLength{"None", 0},
                                         TRefusedLength{"PastTheLockBytes", (std::uint64_t(1) << 40) + 1}),
                         [](const testing::TestParamInfo<TRefusedLength>& Info) { return std::string(Info.param.Label); });
