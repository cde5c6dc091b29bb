// The shared block between real kyoyu-block processes, on every system: the
// same cases run on Linux and under Wine (arrival numbers, dump).

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/BlockNames.h"
#include "support/BlockTool.h"
#include "support/ChildProcess.h"

using testing_support::BlockCommand;
using testing_support::FreshBlockName;
using testing_support::RunToEnd;
using testing_support::THolder;
using testing_support::TRunResult;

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
