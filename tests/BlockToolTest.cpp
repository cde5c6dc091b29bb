// kyoyu-block's conventions: usage errors, help and version, the one line
// that says why on stderr, and leaving through the destructor whatever stops
// it (signals, a closed output, no spare descriptor).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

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
using testing_support::Shell;
using testing_support::StderrOf;
using testing_support::TChildProcess;
using testing_support::THolder;
using testing_support::TRunResult;

namespace {

// Peek runs as a process of its own and its first output line is the counter; that line is
// returned without its newline. When there is no newline, find gives npos and substr returns the
// whole output, so an unexpected answer shows up in the comparison.
std::string CounterOf(const std::string& Name) {
    const std::string peek = RunToEnd(BlockCommand(Name, {"peek"})).Output;
    return peek.substr(0, peek.find('\n'));
}

}  // namespace

// --- Usage errors ------------------------------------------------------------

struct TUsageError {
    const char* Label;
    std::vector<std::string> Arguments;
    std::string Complaint;  // the first line on stderr
    // GoogleTest finds this through argument-dependent lookup and prints the label in failure
    // messages in place of the struct's raw bytes.
    friend void PrintTo(const TUsageError& Case, std::ostream* Out) { *Out << Case.Label; }
};

class UsageErrors : public testing::TestWithParam<TUsageError> {};

// The command line is put together here without BlockCommand, so a case decides every argument
// after the program, down to none at all. Stderr is compared as a whole, so an extra line fails
// too: {"shout"} must give "kyoyu-block: unknown command 'shout'", the hint line and nothing else.
TEST_P(UsageErrors, ExitWithTwoNamingTheProblem) {
    std::vector<std::string> argv = {KYOYU_BLOCK_PATH};
    argv.insert(argv.end(), GetParam().Arguments.begin(), GetParam().Arguments.end());
    const TRunResult result = StderrOf(argv);
    EXPECT_EQ(result.ExitCode, 2);
    EXPECT_EQ(result.Output, "kyoyu-block: " + GetParam().Complaint + "\nTry 'kyoyu-block --help' for more information.\n");
}

// One byte more than the 255 that the complaint names as the limit.
const std::string kTooLong(256, 'n');

// The name is given both as "--name X" and as "--name=X", so both spellings must reach the same
// check. The labels become part of the test names, so they must be unique within the suite and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Names, UsageErrors,
    testing::Values(TUsageError{"Empty", {"--name", "", "count"}, "bad --name: the name is empty"},
                    TUsageError{"Slash", {"--name", "/", "count"}, "bad --name: the name contains '/'"},
                    TUsageError{"Dot", {"--name", ".", "count"}, "bad --name: the name cannot be \".\" or \"..\""},
                    TUsageError{"DotDot", {"--name=..", "count"}, "bad --name: the name cannot be \".\" or \"..\""},
                    TUsageError{"SlashInside", {"--name", "a/b", "count"}, "bad --name: the name contains '/'"},
                    TUsageError{"TooLong", {"--name", kTooLong, "count"}, "bad --name: the name is longer than 255 bytes"}),
    [](const testing::TestParamInfo<TUsageError>& param) { return std::string(param.param.Label); });

// 15 and 1073741825 lie one step outside the accepted range of 16 to 1073741824 (2^30).
// SmallestSizeIsAccepted covers the lower end from the inside.
INSTANTIATE_TEST_SUITE_P(
    Sizes, UsageErrors,
    testing::Values(
        TUsageError{"Zero", {"--size", "0", "count"}, "bad --size '0': a whole number from 16 to 1073741824 is needed"},
        TUsageError{"NoRoomForText", {"--size", "4", "count"}, "bad --size '4': a whole number from 16 to 1073741824 is needed"},
        TUsageError{"JustBelow", {"--size=15", "count"}, "bad --size '15': a whole number from 16 to 1073741824 is needed"},
        TUsageError{"OverOneGiB", {"--size", "1073741825", "count"},
                    "bad --size '1073741825': a whole number from 16 to 1073741824 is needed"}),
    [](const testing::TestParamInfo<TUsageError>& param) { return std::string(param.param.Label); });

// In the last case the option follows the command and ends the line, so it must be recognised
// there and be found to have no value.
INSTANTIATE_TEST_SUITE_P(
    Commands, UsageErrors,
    testing::Values(TUsageError{"None", {}, "no command given"},
                    TUsageError{"Unknown", {"shout"}, "unknown command 'shout'"},
                    TUsageError{"WriteWithoutText", {"write"}, "write takes TEXT"},
                    TUsageError{"DiscardWithText", {"discard", "x"}, "discard takes no arguments"},
                    TUsageError{"UnknownOption", {"--fast", "count"}, "unknown option --fast"},
                    TUsageError{"NameWithoutValue", {"count", "--name"}, "--name needs a value"}),
    [](const testing::TestParamInfo<TUsageError>& param) { return std::string(param.param.Label); });

TEST(BlockTool, SmallestSizeIsAccepted) {
    const std::string name = FreshBlockName();
    // Ten digits and CR LF make 12 bytes, exactly 16 - 4, so one more digit would no longer fit
    // whole. The last newline in the expected output is not part of the stored text; the tool
    // prints it after the text.
    const TRunResult lines = RunToEnd(BlockCommand(name, {"--size", "16", "lines", "0123456789"}));
    EXPECT_EQ(lines.ExitCode, 0);
    EXPECT_EQ(lines.Output, "0123456789\r\n\n");  // 12 bytes fit before the four zero bytes
}

// --- Help and version -----------------------------------------------------

TEST(BlockTool, HelpGoesToStdoutAndNamesEveryCommand) {
    for (const char* flag : {"-h", "--help"}) {
        // With stderr thrown away, whatever is in Output came through stdout. The rfind with
        // position 0 below is a starts-with test.
        const TRunResult help = Shell({KYOYU_BLOCK_PATH, flag}, "2>/dev/null");
        EXPECT_EQ(help.ExitCode, 0) << flag;
        EXPECT_EQ(help.Output.rfind("usage: kyoyu-block [--name NAME] [--size N] COMMAND", 0), 0u) << flag;
        // Each command has to open a line, indented by two spaces and followed by a space, so a
        // mention in the middle of a sentence does not count.
        for (const char* command : {"hold", "read", "write TEXT", "lines LINE...", "clear", "count", "peek", "discard"})
            EXPECT_NE(help.Output.find("\n  " + std::string(command) + " "), std::string::npos) << command;
        EXPECT_EQ(StderrOf({KYOYU_BLOCK_PATH, flag}).Output, "") << flag;
    }
}

TEST(BlockTool, VersionIsTheProjects) {
    const TRunResult version = RunToEnd({KYOYU_BLOCK_PATH, "--version"});
    EXPECT_EQ(version.ExitCode, 0);
    EXPECT_EQ(version.Output, std::string("kyoyu-block ") + KYOYU_VERSION + "\n");
}

// --- Why it failed, in one line ----------------------------------------------

TEST(BlockTool, AnObjectOfAnotherUserIsNamedWithItsOwner) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make a file of another uid";
    const std::string name = FreshBlockName();
    const int fd = open(ShmPath(name).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    // Group -1 leaves the group as it is; only the owner changes, and that is what the message
    // must name.
    ASSERT_EQ(fchown(fd, 65534, static_cast<gid_t>(-1)), 0);
    close(fd);
    const TRunResult count = StderrOf(BlockCommand(name, {"count"}));
    EXPECT_EQ(count.ExitCode, 1);
    EXPECT_EQ(count.Output, "kyoyu-block: cannot attach to " + name + ": " + ShmPath(name) + " belongs to uid 65534\n");
    // The refused command does not remove the object, so the test does. The checks above are
    // EXPECTs, so a wrong message still gets as far as this line.
    unlink(ShmPath(name).c_str());
}

TEST(BlockTool, ABlockOfAnotherSizeIsNamedWithItsLength) {
    const std::string name = FreshBlockName();
    // 100 bytes of text area and the 4-byte counter give the 104 in the message; the read below
    // uses the default of 1024, hence 1028. The holder stays in scope so that the object exists
    // while read tries to attach.
    THolder other(name, {"--size", "100"});
    const TRunResult read = StderrOf(BlockCommand(name, {"read"}));
    EXPECT_EQ(read.ExitCode, 1);
    EXPECT_EQ(read.Output, "kyoyu-block: cannot attach to " + name + ": " + ShmPath(name) +
                               " is 104 bytes, not 1028: held by holders of another size\n");
}

TEST(BlockTool, PeekWithoutABlockSaysSo) {
    const std::string name = FreshBlockName();
    const TRunResult peek = StderrOf(BlockCommand(name, {"peek"}));
    EXPECT_EQ(peek.ExitCode, 1);
    EXPECT_EQ(peek.Output, "kyoyu-block: cannot peek at " + name + ": no live block of 1028 bytes\n");
}

// --- Leaving through the destructor --------------------------------------------

class StopSignals : public testing::TestWithParam<int> {};

TEST_P(StopSignals, HoldDetachesCleanly) {
    const std::string name = FreshBlockName();
    TChildProcess holder(BlockCommand(name, {"hold"}));
    // Hold prints its arrival number once it is attached. Waiting for that line keeps the signal
    // from arriving before there is a block to detach from.
    ASSERT_EQ(holder.ReadLine(), "1");
    holder.Kill(GetParam());
    EXPECT_EQ(holder.Wait(), 0);
    // This holder was the only one, so its detach must also remove the object; one that is still
    // there means the destructor did not run to its end.
    EXPECT_FALSE(ShmExists(name));
}

// sigabbrev_np gives the name without its prefix, so SIGTERM becomes the label TERM.
INSTANTIATE_TEST_SUITE_P(Signals, StopSignals, testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const testing::TestParamInfo<int>& param) { return std::string(sigabbrev_np(param.param)); });

// Input that never ends (and is read as it comes) must not hide the request.
TEST(BlockTool, HoldReadingEndlessInputStillLeavesOnSigterm) {
    const std::string name = FreshBlockName();
    // The exec replaces the shell with the tool under the same process id, so the signal goes to
    // the tool and not to a waiting sh. /dev/zero never ends and never holds a newline.
    TChildProcess holder({"/bin/sh", "-c", "exec " + Quoted(BlockCommand(name, {"hold"})) + "</dev/zero"});
    ASSERT_EQ(holder.ReadLine(), "1");
    holder.Kill(SIGTERM);
    EXPECT_EQ(holder.Wait(), 0);
    EXPECT_FALSE(ShmExists(name));
}

// Under RLIMIT_NOFILE 4 the block's descriptor takes the last one there is
// (stdin, stdout and stderr have the others; whatever else the test runner
// left open is closed first).
TEST(BlockTool, HoldWithoutASpareDescriptorStillLeavesOnSigterm) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own";
#endif
    const std::string name = FreshBlockName();
    // prlimit sets the limit on itself and then executes the tool in its place, so the pid from
    // fork is the tool's when the signal is sent.
    std::vector<std::string> argv = {"/usr/bin/prlimit", "--nofile=4"};
    for (const std::string& argument : BlockCommand(name, {"hold"})) argv.push_back(argument);
    int out[2];
    int in[2];
    ASSERT_EQ(pipe(out), 0);
    ASSERT_EQ(pipe(in), 0);
    const pid_t child = fork();
    if (child == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        // This also closes the original pipe ends, which the dup2 calls have already copied to 0
        // and 1. Left open, they would take up numbers the limit of 4 counts on being free.
        close_range(3, ~0U, 0);
        std::vector<char*> args;
        for (const std::string& argument : argv) args.push_back(const_cast<char*>(argument.c_str()));
        // execv finds the end of the arguments by this null pointer. The pointers lead into
        // strings that must stay alive until the call.
        args.push_back(nullptr);
        execv(args[0], args.data());
        // Reached only when execv fails. _exit skips the exit handlers and buffered output the
        // child inherited from the test runner.
        _exit(127);
    }
    close(in[0]);
    // With the parent's copy of the write end gone, a child that dies early makes the read below
    // return 0 instead of blocking for good.
    close(out[1]);
    char arrival[2] = {};
    EXPECT_EQ(read(out[0], arrival, 2), 2);
    EXPECT_EQ(std::string(arrival, 2), "1\n");
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    // The write end of stdin stays open until the child has ended, so end of input cannot be the
    // reason it left; only the signal can.
    close(in[1]);
    close(out[0]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_FALSE(ShmExists(name));
}

// Runs Arguments with stdout on a pipe whose reader is gone before the first
// write; gives the exit code (128 + signal when killed) and stderr.
TRunResult WithClosedOutput(const std::vector<std::string>& Arguments) {
    int out[2];
    int err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return {-1, "pipe failed"};
    // Closed before the fork, so neither process has a read end and even the first write to stdout
    // meets a broken pipe, with no race.
    close(out[0]);
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        std::vector<char*> args;
        for (const std::string& argument : Arguments) args.push_back(const_cast<char*>(argument.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(out[1]);
    // The loop below ends when no write end of the stderr pipe is left; the parent's own copy
    // would keep it waiting forever.
    close(err[1]);
    std::string complaint;
    char chunk[256];
    // Stderr is drained before waitpid, so a child that writes more than the pipe holds cannot
    // block while the parent waits for it.
    for (ssize_t got; (got = read(err[0], chunk, sizeof chunk)) > 0;) complaint.append(chunk, static_cast<std::size_t>(got));
    close(err[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // A death by SIGPIPE (13) gives 141, which keeps it apart from the exit code 1 that the test
    // expects of a reported error.
    return {WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status), complaint};
}

class ClosedOutput : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(ClosedOutput, IsReportedAfterDetaching) {
    const std::string name = FreshBlockName();
    // The keeper gives peek a live block to look at and holds the counter at 1. A command that
    // attaches raises it to 2 and must bring it back to 1 before it exits, although its output
    // failed.
    THolder keeper(name);
    const TRunResult result = WithClosedOutput(BlockCommand(name, GetParam()));
    EXPECT_EQ(result.ExitCode, 1);
    EXPECT_EQ(result.Output, "kyoyu-block: cannot write output: Broken pipe\n");
    EXPECT_EQ(CounterOf(name), "1");
}

INSTANTIATE_TEST_SUITE_P(Commands, ClosedOutput,
                         testing::Values(std::vector<std::string>{"count"}, std::vector<std::string>{"read"},
                                         std::vector<std::string>{"lines", "a"}, std::vector<std::string>{"peek"},
                                         std::vector<std::string>{"--help"}, std::vector<std::string>{"--version"}),
                         [](const testing::TestParamInfo<std::vector<std::string>>& param) {
                             std::string label = param.param.front();
                             // GoogleTest does not accept dashes in test names, so "--help"
                             // becomes "help".
                             std::erase(label, '-');
                             return label;
                         });

TEST(BlockTool, CommandsPipedIntoTrueLeaveTheCounterAsItWas) {
    const std::string name = FreshBlockName();
    THolder keeper(name);
    // true exits without reading, so the pipe may close before or after count writes. Twenty
    // rounds give both orders a chance, and the counter must come out the same each time.
    for (int i = 0; i < 20; ++i) Shell(BlockCommand(name, {"count"}), "2>/dev/null | true");
    EXPECT_EQ(CounterOf(name), "1");
}
