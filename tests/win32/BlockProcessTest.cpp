// The shared block between real Windows processes, driven through
// kyoyu-block.exe: texts in code page 932, holders ended with
// TerminateProcess (Windows' kill -9), and exit codes. Arrival numbers are
// in tests/common/ArrivalAndDumpTest.cpp.

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "UsageErrors.h"
#include "support/BlockNames.h"
#include "support/BlockTool.h"
#include "support/ChildProcess.h"

using testing_support::BlockCommand;
using testing_support::kCommandUsageErrors;
using testing_support::kNameUsageErrors;
using testing_support::kSizeUsageErrors;
using testing_support::FreshBlockName;
using testing_support::RunToEnd;
using testing_support::THolder;
using testing_support::TUsageError;

namespace {

// Written as escapes, so the bytes do not depend on the encoding of this source: three characters,
// two bytes each.
const std::string kTokyo = "\x93\x8C\x8B\x9E\x93\x73";  // 東京都 in code page 932
const std::string kKyoto = "\x8B\x9E\x93\x73\x95\x7B";  // 京都府

// What a command prints, byte for byte.
std::string Output(const std::string& Name, std::vector<std::string> Arguments) {
    // RunToEnd waits for the command to exit, so consecutive calls in a test never overlap.
    return RunToEnd(BlockCommand(Name, std::move(Arguments))).Output;
}

int ExitCode(const std::string& Name, std::vector<std::string> Arguments) {
    return RunToEnd(BlockCommand(Name, std::move(Arguments))).ExitCode;
}

}  // namespace

TEST(BlockProcessesWin, TextsTravelInTheAnsiCodePage) {
    const std::string name = FreshBlockName();
    // Something must hold the block between the commands, each a process of its own, or the text
    // would be gone after the write.
    THolder keeper(name);
    EXPECT_EQ(Output(name, {"read"}), "\n");
    EXPECT_EQ(ExitCode(name, {"write", kTokyo}), 0);
    EXPECT_EQ(Output(name, {"read"}), kTokyo + "\n");
    // Each line is stored with its CR LF; the last LF is the one the tool prints after a text, as
    // read does for an empty one.
    EXPECT_EQ(Output(name, {"lines", kTokyo, kKyoto}), kTokyo + "\r\n" + kKyoto + "\r\n\n");
    // The counter comes first: 1 for the keeper alone, since the commands before it have ended and
    // no longer count.
    EXPECT_EQ(Output(name, {"peek"}), "1\n" + kTokyo + "\r\n" + kKyoto + "\r\n\n");
    EXPECT_EQ(ExitCode(name, {"clear"}), 0);
    EXPECT_EQ(Output(name, {"read"}), "\n");
}

TEST(BlockProcessesWin, KilledHolderLeavesTheSurvivorItsText) {
    const std::string name = FreshBlockName();
    THolder survivor(name);
    THolder killed(name);
    ASSERT_EQ(killed.Arrival, "2");
    ASSERT_EQ(ExitCode(name, {"write", "kept"}), 0);
    // Kill also waits for the process to end, so the commands below run after its death.
    killed.Kill();
    EXPECT_EQ(Output(name, {"read"}), "kept\n");
    // A killed holder never counted itself out.
    EXPECT_EQ(Output(name, {"peek"}), "2\nkept\n");
}

TEST(BlockProcessesWin, AfterTheLastHolderIsKilledANewBlockStartsFromZero) {
    const std::string name = FreshBlockName();
    std::vector<THolder> holders;
    // When the vector grows it moves the holders. A moved-from holder has neither stdin nor
    // process left, so the Release in its destructor does nothing.
    for (int i = 0; i < 3; ++i) holders.emplace_back(name);
    ASSERT_EQ(ExitCode(name, {"write", "from the dead"}), 0);
    // All three end without counting themselves out. Their destructors later find no process to
    // wait for.
    for (THolder& holder : holders) holder.Kill();
    // No live block: the kernel discarded it, or the Linux block's file is dead.
    EXPECT_EQ(ExitCode(name, {"peek"}), 1);

    THolder next(name);
    // Had the old counter of 3 survived, this holder would be number 4.
    EXPECT_EQ(next.Arrival, "1");
    EXPECT_EQ(Output(name, {"read"}), "\n");
    // An orderly end this time: the holder sees its stdin close, detaches and exits with 0, and
    // again no block is left.
    EXPECT_EQ(next.Release(), 0);
    EXPECT_EQ(ExitCode(name, {"peek"}), 1);
}

TEST(BlockProcessesWin, WriteWithNoOtherHolderLeavesNothing) {
    const std::string name = FreshBlockName();
    EXPECT_EQ(ExitCode(name, {"write", "gone"}), 0);
    // Without a live block, peek prints a count of 0 and an empty text.
    EXPECT_EQ(Output(name, {"peek"}), "0\n\n");
    EXPECT_EQ(Output(name, {"read"}), "\n");
}

TEST(BlockProcessesWin, NameTakenByAnotherObjectIsNotAttached) {
    const std::string name = FreshBlockName();
    // Events and file mappings share one namespace in Windows, so the event occupies the block's
    // name. It lasts as long as a handle to it is open, hence the close only after the checks.
    const HANDLE squatter = CreateEventA(nullptr, TRUE, FALSE, name.c_str());
    ASSERT_NE(squatter, nullptr);
    const auto result = RunToEnd(BlockCommand(name, {"count"}));
    EXPECT_EQ(result.ExitCode, 1);
    // Only the first character is compared; what follows the 0 is left open.
    EXPECT_EQ(result.Output.substr(0, 1), "0");
    CloseHandle(squatter);
}

struct TExitCase {
    const char* Label;
    std::vector<std::string> Arguments;
    int ExitCode;
    // GoogleTest finds this through the argument's type and prints the label in its messages
    // instead of the raw bytes of the struct.
    friend void PrintTo(const TExitCase& Case, std::ostream* Out) { *Out << Case.Label; }
};

class ExitCodes : public testing::TestWithParam<TExitCase> {};

TEST_P(ExitCodes, TellWhatHappened) {
    // Not built with BlockCommand, which would put a --name in front: these cases bring their
    // whole command line.
    std::vector<std::string> argv = {KYOYU_BLOCK_PATH};
    argv.insert(argv.end(), GetParam().Arguments.begin(), GetParam().Arguments.end());
    EXPECT_EQ(RunToEnd(argv).ExitCode, GetParam().ExitCode);
}

// The block names are made when the cases are registered, before a test runs, and the serial
// number in them keeps the two apart. The label becomes the end of the test's name, so it must be
// unique here and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExitCodes,
    testing::Values(TExitCase{"CountAttaches", {"--name", FreshBlockName(), "count"}, 0},
                    TExitCase{"NoBlockToPeek", {"--name", FreshBlockName(), "peek"}, 1}),
    [](const testing::TestParamInfo<TExitCase>& Info) { return std::string(Info.param.Label); });

// The usage errors both systems refuse alike (UsageErrors.h): status 2.
class UsageErrors : public testing::TestWithParam<TUsageError> {};

// One body for three tables. The prefix of each instantiation is part of the test's name, so a
// label has to be unique only within its own table.
TEST_P(UsageErrors, ExitWithTwo) {
    std::vector<std::string> argv = {KYOYU_BLOCK_PATH};
    argv.insert(argv.end(), GetParam().Arguments.begin(), GetParam().Arguments.end());
    EXPECT_EQ(RunToEnd(argv).ExitCode, 2);
}

INSTANTIATE_TEST_SUITE_P(Names, UsageErrors, testing::ValuesIn(kNameUsageErrors),
                         [](const testing::TestParamInfo<TUsageError>& Info) { return std::string(Info.param.Label); });
INSTANTIATE_TEST_SUITE_P(Sizes, UsageErrors, testing::ValuesIn(kSizeUsageErrors),
                         [](const testing::TestParamInfo<TUsageError>& Info) { return std::string(Info.param.Label); });
INSTANTIATE_TEST_SUITE_P(Commands, UsageErrors, testing::ValuesIn(kCommandUsageErrors),
                         [](const testing::TestParamInfo<TUsageError>& Info) { return std::string(Info.param.Label); });
