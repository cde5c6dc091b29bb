// The shared block between real kyoyu-block processes, on every system: the
// same cases run on Linux and under Wine (arrival numbers, dump, readers
// whose output stalls).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fstream>
#endif

#include "shared/CommonMemory.h"
#include "support/BlockNames.h"
#include "support/BlockTool.h"
#include "support/ChildProcess.h"
#ifndef _WIN32
#include "support/ProcessState.h"
#endif

using testing_support::BlockCommand;
using testing_support::FreshBlockName;
using testing_support::RunToEnd;
using testing_support::TChildProcess;
using testing_support::THolder;
using testing_support::TRunResult;
#ifndef _WIN32
using testing_support::WaitsOnAFullPipe;
#endif

TEST(BlockProcesses, ArrivalNumbersAcrossProcesses) {
    const std::string name = FreshBlockName();
    THolder first(name);
    THolder second(name);
    EXPECT_EQ(first.Arrival, "1");
    EXPECT_EQ(second.Arrival, "2");
    EXPECT_EQ(first.Release(), 0);
    THolder third(name);
    EXPECT_EQ(third.Arrival, "2");
    EXPECT_EQ(RunToEnd(BlockCommand(name, {"count"})).Output, "3\n");
}

// Lines as xxd prints them: 16 bytes each, and a shorter last one.
TEST(BlockProcesses, DumpPrintsTheWholeBlockAsXxdDoes) {
    const std::string name = FreshBlockName();
    THolder keeper(name);
    ASSERT_EQ(RunToEnd(BlockCommand(name, {"write", "hello, block"})).ExitCode, 0);
    const TRunResult dump = RunToEnd(BlockCommand(name, {"dump"}));
    EXPECT_EQ(dump.ExitCode, 0);
    EXPECT_EQ(dump.Output.substr(0, dump.Output.find('\n') + 1),
              "00000000: 6865 6c6c 6f2c 2062 6c6f 636b 0000 0000  hello, block....\n");
    EXPECT_EQ(std::count(dump.Output.begin(), dump.Output.end(), '\n'), 65);
    EXPECT_TRUE(dump.Output.ends_with("00000400: 0100 0000                                ....\n")) << dump.Output;
}

// dump ends at once when nobody reads on (`dump | head -1`), on a block of
// 1 GiB: the write that fails ends it with status 1, where one that went on
// would print 4 GiB of lines.
TEST(BlockProcesses, DumpEndsAtOnceOnAClosedOutput) {
    const std::string name = FreshBlockName();
    THolder keeper(name, {"--size", "1073741824"});
    ASSERT_EQ(keeper.Arrival, "1");
    TChildProcess dump(BlockCommand(name, {"--size", "1073741824", "dump"}));
    EXPECT_EQ(dump.ReadLine(), "00000000: 0000 0000 0000 0000 0000 0000 0000 0000  ................");
    const auto closed = std::chrono::steady_clock::now();
    dump.CloseStdout();
    EXPECT_EQ(dump.Wait(), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - closed, std::chrono::seconds(20));
}

// --- Readers whose output stalls ------------------------------------------------

namespace {

#ifdef _WIN32
// How many spool files of the process are in the user's temporary folder,
// where kyoyu-block.exe spools a text over 1 MiB (not the drive's root,
// where a user may not write).
int SpoolsOf(pid_t Pid) {
    wchar_t folder[MAX_PATH + 1];
    if (GetTempPathW(MAX_PATH + 1, folder) == 0) return -1;
    const std::wstring pattern = std::wstring(folder) + L"kyoyu-spool-" + std::to_wstring(Pid) + L"-*";
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return 0;
    int count = 1;
    while (FindNextFileW(search, &found)) ++count;
    FindClose(search);
    return count;
}
#endif

// The text is "first" and a line of R that nearly fills the text area:
// written by the test's own holder, or by a `lines` command itself.
struct TStalledCase {
    const char* Label;
    std::size_t Size;  // the text area
    std::vector<std::string> Command;
    int LinesBefore;  // what the command prints before the text
    bool Lines = false;
    friend void PrintTo(const TStalledCase& Case, std::ostream* Out) { *Out << Case.Label; }
};

class StalledReader : public testing::TestWithParam<TStalledCase> {};

}  // namespace

// A reader whose output nobody takes (`read | less` on its first screen,
// `read | sleep`) holds no lock while it waits: once it has printed the
// text's first line it has read it all, a write from another process goes
// through, and what the reader prints once its output moves is the whole
// text it read. Over 1 MiB the rest waits in a temporary file (on Windows
// in the user's temporary folder, gone once the reader ends).
TEST_P(StalledReader, KeepsNoWriterOut) {
    const TStalledCase& c = GetParam();
    const std::string name = FreshBlockName();
    const std::string size = std::to_string(c.Size);
#ifdef _WIN32
    if (c.Lines) GTEST_SKIP() << "a Windows command line holds at most 32767 characters, less than a pipe takes";
#endif
    TCommonMemory keeper(name, static_cast<std::int32_t>(c.Size));
    const std::string rest(c.Size - 13, 'R');
    std::vector<std::string> arguments = {"--size", size};
    arguments.insert(arguments.end(), c.Command.begin(), c.Command.end());
    if (c.Lines) {
        arguments.insert(arguments.end(), {"first", rest});
    } else {
        keeper.WriteText("first\n" + rest);
        ASSERT_EQ(keeper.Failure().Error, platform::TMappingError::None);
    }
    TChildProcess reader(BlockCommand(name, arguments));
    for (int line = 0; line < c.LinesBefore; ++line) reader.ReadLine();
    ASSERT_EQ(reader.ReadLine(), c.Lines ? "first\r" : "first");
#ifdef _WIN32
    const pid_t pid = reader.Pid();
    EXPECT_EQ(SpoolsOf(pid), c.Size > (1u << 20) ? 1 : 0);
#else
    while (!WaitsOnAFullPipe(reader.Pid())) std::this_thread::sleep_for(std::chrono::milliseconds(1));
#endif
    EXPECT_EQ(RunToEnd(BlockCommand(name, {"--size", size, "write", "after"})).ExitCode, 0);
    EXPECT_EQ(reader.ReadAll(), rest + (c.Lines ? "\r\n\n" : "\n"));
    EXPECT_EQ(reader.Wait(), 0);
#ifdef _WIN32
    EXPECT_EQ(SpoolsOf(pid), 0);  // removed as it closed
#endif
    EXPECT_EQ(keeper.ReadText(), "after");
}

INSTANTIATE_TEST_SUITE_P(Commands, StalledReader,
                         testing::Values(TStalledCase{"Read", 200000, {"read"}, 0},
                                         TStalledCase{"Peek", 200000, {"peek"}, 1},
                                         TStalledCase{"ReadOverAMebibyte", 3 << 20, {"read"}, 0},
                                         TStalledCase{"PeekOverAMebibyte", 3 << 20, {"peek"}, 1},
                                         TStalledCase{"Lines", 120000, {"lines"}, 0, true}),
                         [](const testing::TestParamInfo<TStalledCase>& Info) { return std::string(Info.param.Label); });
