// kyoyu-block's conventions: usage errors, help and version, the one line
// that says why on stderr, leaving through the destructor whatever stops it
// (signals, a closed output, no spare descriptor), and texts in the locale's
// encoding and in the block's.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "UsageErrors.h"
#include "support/BlockNames.h"
#include "support/BlockTool.h"
#include "support/Capability_posix.h"
#include "support/ChildProcess.h"
#include "support/Shell.h"

using testing_support::AnotherUser;
using testing_support::kCommandUsageErrors;
using testing_support::kNameUsageErrors;
using testing_support::kSizeUsageErrors;
using testing_support::BlockCommand;
using testing_support::CanGiveFilesAway;
using testing_support::FreshBlockName;
using testing_support::Quoted;
using testing_support::RunToEnd;
using testing_support::ShmExists;
using testing_support::ShmBytes;
using testing_support::ShmPath;
using testing_support::Shell;
using testing_support::StderrOf;
using testing_support::TChildProcess;
using testing_support::TUsageError;
using testing_support::THolder;
using testing_support::TRunResult;

namespace {

std::string CounterOf(const std::string& Name) {
    const std::string peek = Shell(BlockCommand(Name, {"peek"}), "2>/dev/null").Output;
    return peek.substr(0, peek.find('\n'));
}

// The counter once a holder started elsewhere has attached (within 10 s).
std::string CounterOfWhenHeld(const std::string& Name) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string counter = CounterOf(Name);
    while (counter == "0" && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        counter = CounterOf(Name);
    }
    return counter;
}

}  // namespace

// --- Usage errors ------------------------------------------------------------

class UsageErrors : public testing::TestWithParam<TUsageError> {};

TEST_P(UsageErrors, ExitWithTwoNamingTheProblem) {
    std::vector<std::string> argv = {"/usr/bin/env"};
    argv.insert(argv.end(), GetParam().Environment.begin(), GetParam().Environment.end());
    argv.push_back(KYOYU_BLOCK_PATH);
    argv.insert(argv.end(), GetParam().Arguments.begin(), GetParam().Arguments.end());
    const TRunResult result = StderrOf(argv);
    EXPECT_EQ(result.ExitCode, 2);
    EXPECT_EQ(result.Output, "kyoyu-block: " + GetParam().Complaint + "\nTry 'kyoyu-block --help' for more information.\n");
}

INSTANTIATE_TEST_SUITE_P(Names, UsageErrors, testing::ValuesIn(kNameUsageErrors),
                         [](const testing::TestParamInfo<TUsageError>& Info) { return std::string(Info.param.Label); });
// Names refused for the file in /dev/shm they would name (none is "." or
// "..", and Windows drops a trailing dot or space); Wine's own named objects
// take them, so these rows are not the Windows suite's.
INSTANTIATE_TEST_SUITE_P(
    FileNames, UsageErrors,
    testing::Values(TUsageError{"Dot", {"--name", ".", "count"}, "bad --name: the name cannot be \".\" or \"..\""},
                    TUsageError{"DotDot", {"--name=..", "count"}, "bad --name: the name cannot be \".\" or \"..\""},
                    // Windows drops them, so a Wine copy would name another file.
                    TUsageError{"TrailingDot", {"--name", "trail.", "count"},
                                "bad --name: the name ends in a dot or a space, which Windows drops"},
                    TUsageError{"TrailingSpace", {"--name", "x  ", "count"},
                                "bad --name: the name ends in a dot or a space, which Windows drops"}),
    [](const testing::TestParamInfo<TUsageError>& Info) { return std::string(Info.param.Label); });
INSTANTIATE_TEST_SUITE_P(Sizes, UsageErrors, testing::ValuesIn(kSizeUsageErrors),
                         [](const testing::TestParamInfo<TUsageError>& Info) { return std::string(Info.param.Label); });
INSTANTIATE_TEST_SUITE_P(Commands, UsageErrors, testing::ValuesIn(kCommandUsageErrors),
                         [](const testing::TestParamInfo<TUsageError>& Info) { return std::string(Info.param.Label); });

INSTANTIATE_TEST_SUITE_P(
    WatchAndPeekOptions, UsageErrors,
    testing::Values(
        TUsageError{"IntervalZero", {"watch", "--interval", "0"},
                    "bad --interval '0': seconds from 0.001 to 3600, with at most three decimals, are needed"},
        TUsageError{"IntervalTooFine", {"watch", "--interval=0.0005"},
                    "bad --interval '0.0005': seconds from 0.001 to 3600, with at most three decimals, are needed"},
        TUsageError{"IntervalOverAnHour", {"watch", "--interval", "3600.001"},
                    "bad --interval '3600.001': seconds from 0.001 to 3600, with at most three decimals, are needed"},
        TUsageError{"IntervalNegative", {"watch", "--interval", "-1"},
                    "bad --interval '-1': seconds from 0.001 to 3600, with at most three decimals, are needed"},
        TUsageError{"IntervalWithAUnit", {"watch", "--interval", "1s"},
                    "bad --interval '1s': seconds from 0.001 to 3600, with at most three decimals, are needed"},
        TUsageError{"IntervalPointAlone", {"watch", "--interval", "."},
                    "bad --interval '.': seconds from 0.001 to 3600, with at most three decimals, are needed"},
        TUsageError{"IntervalWithoutValue", {"watch", "--interval"}, "--interval needs a value"},
        TUsageError{"LengthTooShort", {"watch", "--length", "15"}, "bad --length '15': a whole number from 16 to 1073741828 is needed"},
        TUsageError{"LengthTooLong", {"watch", "--length", "1073741829"},
                    "bad --length '1073741829': a whole number from 16 to 1073741828 is needed"},
        TUsageError{"IntervalForPeek", {"peek", "--interval", "1"}, "--interval goes only with watch"},
        TUsageError{"LengthForHold", {"--length=64", "hold"}, "--length goes only with peek, watch, dump, discard"},
        TUsageError{"LengthAndSize", {"dump", "--length", "64", "--size", "60"}, "give --size or --length, not both"},
        TUsageError{"BlockAndName", {"--name", "a", "peek", "b:16"}, "NAME:LENGTH goes without --name, --size and --length"},
        TUsageError{"BlockAndLength", {"watch", "b:16", "--length", "16"},
                    "NAME:LENGTH goes without --name, --size and --length"},
        TUsageError{"BlockTooShort", {"discard", "b:15"},
                    "bad length in 'b:15': a whole number of bytes from 16 to 1073741828 is needed"},
        TUsageError{"BlockBadName", {"peek", "a/b:16"}, "bad name in 'a/b:16': the name contains '/'"},
        TUsageError{"LabelledForWatch", {"--labelled", "watch"}, "--labelled goes only with peek"},
        TUsageError{"LabelledWithValue", {"--labelled=yes", "peek"}, "--labelled takes no value"},
        TUsageError{"WatchWithText", {"watch", "x"}, "bad block 'x': NAME:LENGTH is needed"}),
    [](const testing::TestParamInfo<TUsageError>& Info) { return std::string(Info.param.Label); });

INSTANTIATE_TEST_SUITE_P(
    Encodings, UsageErrors,
    testing::Values(
        TUsageError{"Unknown", {"--encoding", "NOPE", "count"},
                    "bad --encoding 'NOPE': iconv knows no such encoding (iconv -l lists them)"},
        TUsageError{"UnknownInTheEnvironment", {"count"},
                    "bad KYOYU_ENCODING 'NOPE': iconv knows no such encoding (iconv -l lists them)", {"KYOYU_ENCODING=NOPE"}},
        TUsageError{"Empty", {"--encoding=", "count"}, "bad --encoding '': the name is empty"},
        // glibc's iconv would take these for the locale's encoding, or for
        // the name without its blank or comma.
        TUsageError{"Blank", {"--encoding", " ", "count"}, "bad --encoding ' ': the name contains a blank"},
        TUsageError{"BlankInTheVariable", {"count"}, "bad KYOYU_ENCODING ' ': the name contains a blank",
                    {"KYOYU_ENCODING= "}},
        TUsageError{"TrailingBlank", {"--encoding", "UTF-8 ", "count"}, "bad --encoding 'UTF-8 ': the name contains a blank"},
        TUsageError{"LeadingBlank", {"--encoding", " CP932", "count"}, "bad --encoding ' CP932': the name contains a blank"},
        TUsageError{"TabInTheVariable", {"count"}, "bad KYOYU_ENCODING 'CP932\t': the name contains a blank",
                    {"KYOYU_ENCODING=CP932\t"}},
        TUsageError{"TrailingComma", {"--encoding", "CP932,", "count"}, "bad --encoding 'CP932,': the name contains a comma"},
        TUsageError{"CommaInTheVariable", {"count"}, "bad KYOYU_ENCODING 'CP932,': the name contains a comma",
                    {"KYOYU_ENCODING=CP932,"}},
        // Zero bytes inside its texts, and no CR LF or "?" of ASCII's.
        TUsageError{"WithoutAsciisBytes", {"--encoding", "UTF-16", "count"},
                    "bad --encoding 'UTF-16': blocks need an encoding that keeps ASCII as its own single bytes"},
        TUsageError{"WithIconvsSuffix", {"--encoding", "CP932//TRANSLIT", "count"},
                    "bad --encoding 'CP932//TRANSLIT': iconv's suffixes (//TRANSLIT, //IGNORE) are not taken"}),
    [](const testing::TestParamInfo<TUsageError>& Info) { return std::string(Info.param.Label); });

// NAME:LENGTH, the name ending at the last colon; LENGTH is the whole
// block's, 16 to 1 GiB + 4.
INSTANTIATE_TEST_SUITE_P(
    Bridge, UsageErrors,
    testing::Values(
        TUsageError{"NoBlock", {"bridge"}, "bridge takes NAME:LENGTH... [-- PROGRAM [ARGUMENT...]]"},
        TUsageError{"OnlyAProgram", {"bridge", "--", "true"}, "bridge takes NAME:LENGTH... [-- PROGRAM [ARGUMENT...]]"},
        TUsageError{"NoProgramAfterDashes", {"bridge", "a:16", "--"}, "bridge: no PROGRAM after --"},
        TUsageError{"NoColon", {"bridge", "a"}, "bad block 'a': NAME:LENGTH is needed"},
        TUsageError{"NoLength", {"bridge", "a:"}, "bad length in 'a:': a whole number of bytes from 16 to 1073741828 is needed"},
        TUsageError{"NotANumber", {"bridge", "a:2k"},
                    "bad length in 'a:2k': a whole number of bytes from 16 to 1073741828 is needed"},
        TUsageError{"Negative", {"bridge", "a:-16"},
                    "bad length in 'a:-16': a whole number of bytes from 16 to 1073741828 is needed"},
        TUsageError{"JustBelow", {"bridge", "a:15"},
                    "bad length in 'a:15': a whole number of bytes from 16 to 1073741828 is needed"},
        TUsageError{"JustAbove", {"bridge", "a:1073741829"},
                    "bad length in 'a:1073741829': a whole number of bytes from 16 to 1073741828 is needed"},
        TUsageError{"Huge", {"bridge", "a:18446744073709551632"},
                    "bad length in 'a:18446744073709551632': a whole number of bytes from 16 to 1073741828 is needed"},
        TUsageError{"ColonsInTheNameLengthBad", {"bridge", "a:b:c"},
                    "bad length in 'a:b:c': a whole number of bytes from 16 to 1073741828 is needed"},
        TUsageError{"EmptyName", {"bridge", ":16"}, "bad name in ':16': the name is empty"},
        TUsageError{"SlashInTheName", {"bridge", "ok:16", "a/b:16"}, "bad name in 'a/b:16': the name contains '/'"}),
    [](const testing::TestParamInfo<TUsageError>& Info) { return std::string(Info.param.Label); });

TEST(BlockTool, SmallestSizeIsAccepted) {
    const std::string name = FreshBlockName();
    const TRunResult lines = RunToEnd(BlockCommand(name, {"--size", "16", "lines", "0123456789"}));
    EXPECT_EQ(lines.ExitCode, 0);
    EXPECT_EQ(lines.Output, "0123456789\r\n\n");  // 12 bytes fit before the four zero bytes
}

// --- Help and version -----------------------------------------------------

TEST(BlockTool, HelpGoesToStdoutAndNamesEveryCommand) {
    for (const char* flag : {"-h", "--help"}) {
        const TRunResult help = Shell({KYOYU_BLOCK_PATH, flag}, "2>/dev/null");
        EXPECT_EQ(help.ExitCode, 0) << flag;
        EXPECT_EQ(help.Output.rfind("usage: kyoyu-block [--name NAME] [--size N] [--encoding NAME]\n", 0), 0u) << flag;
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

TEST(BlockTool, AnObjectOfAnotherUserIsRefused) {
    if (!CanGiveFilesAway()) GTEST_SKIP() << "cannot give a file to another user here";
    const std::string name = FreshBlockName();
    const int fd = open(ShmPath(name).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fchown(fd, AnotherUser, static_cast<gid_t>(-1)), 0);
    close(fd);
    const TRunResult count = StderrOf(BlockCommand(name, {"count"}));
    EXPECT_EQ(count.ExitCode, 1);
    EXPECT_EQ(count.Output, "kyoyu-block: cannot attach to " + name + ": " + ShmPath(name) + " belongs to another user\n");
    unlink(ShmPath(name).c_str());
}

TEST(BlockTool, ABlockOfAnotherSizeIsNamedWithItsLength) {
    const std::string name = FreshBlockName();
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
    ASSERT_EQ(holder.ReadLine(), "1");
    holder.Kill(GetParam());
    EXPECT_EQ(holder.Wait(), 0);
    EXPECT_FALSE(ShmExists(name));
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignals, testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const testing::TestParamInfo<int>& Info) { return std::string(sigabbrev_np(Info.param)); });

// The signals a process ignores, from the kernel's own account of it.
bool Ignores(pid_t Pid, int Signal) {
    std::ifstream status("/proc/" + std::to_string(Pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("SigIgn:\t")) return (std::stoull(line.substr(8), nullptr, 16) >> (Signal - 1)) & 1;
    return false;
}

// Under nohup SIGHUP was ignored when the holder started, and stays ignored:
// it outlives its terminal, and still leaves cleanly when asked to stop.
TEST(BlockTool, HoldUnderNohupOutlivesSighup) {
    const std::string name = FreshBlockName();
    std::vector<std::string> argv = {"/usr/bin/nohup"};
    for (const std::string& argument : BlockCommand(name, {"hold"})) argv.push_back(argument);
    TChildProcess holder(argv);
    ASSERT_EQ(holder.ReadLine(), "1");
    EXPECT_TRUE(Ignores(holder.Pid(), SIGHUP));
    holder.Kill(SIGHUP);
    EXPECT_EQ(RunToEnd(BlockCommand(name, {"count"})).Output, "2\n");
    holder.Kill(SIGTERM);
    EXPECT_EQ(holder.Wait(), 0);
    EXPECT_FALSE(ShmExists(name));
}

// An interactive bash on a pseudo-terminal of its own, driven as a person
// types into it.
class TInteractiveShell {
public:
    TInteractiveShell() {
        FPid = forkpty(&FTerminal, nullptr, nullptr, nullptr);
        if (FPid == 0) {
            setenv("PS1", "$ ", 1);
            setenv("TERM", "dumb", 1);
            execl("/bin/bash", "bash", "--norc", "--noprofile", "-i", static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    TInteractiveShell(const TInteractiveShell&) = delete;
    TInteractiveShell& operator=(const TInteractiveShell&) = delete;
    ~TInteractiveShell() {
        if (FPid > 0) {
            kill(FPid, SIGKILL);
            waitpid(FPid, nullptr, 0);
        }
        if (FTerminal >= 0) close(FTerminal);
    }

    bool Started() const { return FPid > 0; }
    void Type(const std::string& Keys) { ASSERT_EQ(write(FTerminal, Keys.data(), Keys.size()), static_cast<ssize_t>(Keys.size())); }

    // Where Text appears in what the terminal shows, waiting for it (at
    // most 10 s); npos when it does not.
    std::size_t ShowsUntil(const std::string& Text) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (FShown.find(Text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd terminal = {FTerminal, POLLIN, 0};
            if (poll(&terminal, 1, 100) <= 0) continue;
            char chunk[256];
            const ssize_t got = read(FTerminal, chunk, sizeof chunk);
            if (got <= 0) break;
            FShown.append(chunk, static_cast<std::size_t>(got));
        }
        return FShown.find(Text);
    }

    const std::string& Shown() const { return FShown; }

private:
    pid_t FPid = -1;
    int FTerminal = -1;
    std::string FShown;
};

// `hold &` in an interactive shell: typing at the shell must not stop it
// (SIGTTIN) nor end it, and `kill %1` ends it cleanly.
TEST(BlockTool, HoldInTheBackgroundOfATerminalEndsOnKill) {
    const std::string name = FreshBlockName();
    TInteractiveShell shell;
    ASSERT_TRUE(shell.Started());
    shell.Type(Quoted(BlockCommand(name, {"hold"})) + "&\n");
    ASSERT_EQ(CounterOfWhenHeld(name), "1");
    // Each reply is quoted apart as typed ("[ty""ped]"), so only the shell's
    // answer shows it whole.
    shell.Type("echo '[ty''ped]'\n");
    EXPECT_NE(shell.ShowsUntil("[typed]"), std::string::npos) << shell.Shown();
    shell.Type("echo '[sta''te]'$(cut -d' ' -f3 /proc/$!/stat)\n");
    EXPECT_NE(shell.ShowsUntil("[state]S"), std::string::npos) << shell.Shown();
    EXPECT_EQ(CounterOf(name), "1");
    shell.Type("kill %1; wait %1; echo '[sta''tus]'$?.\n");
    EXPECT_NE(shell.ShowsUntil("[status]0."), std::string::npos) << shell.Shown();
    EXPECT_FALSE(ShmExists(name));
}

// Input that never ends (and is read as it comes) must not hide the request.
TEST(BlockTool, HoldReadingEndlessInputStillLeavesOnSigterm) {
    const std::string name = FreshBlockName();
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
        close_range(3, ~0U, 0);
        std::vector<char*> args;
        for (const std::string& argument : argv) args.push_back(const_cast<char*>(argument.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    char arrival[2] = {};
    EXPECT_EQ(read(out[0], arrival, 2), 2);
    EXPECT_EQ(std::string(arrival, 2), "1\n");
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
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
    close(err[1]);
    std::string complaint;
    char chunk[256];
    for (ssize_t got; (got = read(err[0], chunk, sizeof chunk)) > 0;) complaint.append(chunk, static_cast<std::size_t>(got));
    close(err[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return {WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status), complaint};
}

class ClosedOutput : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(ClosedOutput, IsReportedAfterDetaching) {
    const std::string name = FreshBlockName();
    THolder keeper(name);
    const TRunResult result = WithClosedOutput(BlockCommand(name, GetParam()));
    EXPECT_EQ(result.ExitCode, 1);
    EXPECT_EQ(result.Output, "kyoyu-block: cannot write output: Broken pipe\n");
    EXPECT_EQ(CounterOf(name), "1");
}

INSTANTIATE_TEST_SUITE_P(Commands, ClosedOutput,
                         testing::Values(std::vector<std::string>{"count"}, std::vector<std::string>{"read"},
                                         std::vector<std::string>{"lines", "a"}, std::vector<std::string>{"peek"},
                                         std::vector<std::string>{"watch"},
                                         std::vector<std::string>{"--help"}, std::vector<std::string>{"--version"}),
                         [](const testing::TestParamInfo<std::vector<std::string>>& Info) {
                             std::string label = Info.param.front();
                             std::erase(label, '-');
                             return label;
                         });

// A stream the tool is started without must not become the block's
// descriptor: what it prints would land in the block's text.
struct TClosedStream {
    const char* Label;
    std::vector<std::string> Arguments;
    std::string Redirections;
    int ExitCode;
    friend void PrintTo(const TClosedStream& Case, std::ostream* Out) { *Out << Case.Label; }
};

class ClosedStreams : public testing::TestWithParam<TClosedStream> {};

TEST_P(ClosedStreams, NeverReachTheBlock) {
    const std::string name = FreshBlockName();
    THolder keeper(name);
    ASSERT_EQ(RunToEnd(BlockCommand(name, {"write", "precious text"})).ExitCode, 0);
    EXPECT_EQ(Shell(BlockCommand(name, GetParam().Arguments), GetParam().Redirections).ExitCode, GetParam().ExitCode);
    EXPECT_EQ(RunToEnd(BlockCommand(name, {"read"})).Output, "precious text\n");
    EXPECT_EQ(CounterOf(name), "1");
}

INSTANTIATE_TEST_SUITE_P(
    Commands, ClosedStreams,
    testing::Values(TClosedStream{"CountWithoutStdout", {"count"}, ">&-", 0},
                    TClosedStream{"ReadWithoutStdout", {"read"}, ">&-", 0},
                    TClosedStream{"PeekWithoutStdout", {"peek"}, ">&-", 0},
                    TClosedStream{"HoldWithoutStdinAndStdout", {"hold"}, "<&- >&-", 0},
                    // Its output is all it does: an error at once, not a silent watch for ever.
                    TClosedStream{"WatchWithoutStdout", {"watch"}, ">&-", 1},
                    // Its complaint about the size goes nowhere, not into the text.
                    TClosedStream{"FailureWithoutStderr", {"--size", "20", "count"}, ">/dev/null 2>&-", 1},
                    TClosedStream{"FailureWithNoStreamsAtAll", {"--size", "20", "count"}, "<&- >&- 2>&-", 1}),
    [](const testing::TestParamInfo<TClosedStream>& Info) { return std::string(Info.param.Label); });

// A peer that stored a counter of its own (-1, -5, INT_MAX) leaves this
// attach without an arrival number: the tool warns, does its job all the
// same (exit 0: the text is written) and gives the counter back as it was.
TEST(BlockTool, ACounterOutOfRangeIsAWarningAndTheJobIsDone) {
    for (const std::int32_t foreign : {-1, -5, std::numeric_limits<std::int32_t>::max()}) {
        const std::string name = FreshBlockName();
        THolder keeper(name);
        const int fd = open(ShmPath(name).c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(pwrite(fd, &foreign, sizeof foreign, 1024), static_cast<ssize_t>(sizeof foreign));
        const std::string after = std::to_string(static_cast<std::int32_t>(static_cast<std::uint32_t>(foreign) + 1U));
        const std::string warning = "kyoyu-block: warning: " + name + ": the counter reads " + after +
                                    " after this attach, out of range: another program has changed it\n";
        const TRunResult count = StderrOf(BlockCommand(name, {"count"}));
        EXPECT_EQ(count.ExitCode, 0) << foreign;
        EXPECT_EQ(count.Output, warning) << foreign;
        const TRunResult write = StderrOf(BlockCommand(name, {"write", "written"}));
        EXPECT_EQ(write.ExitCode, 0) << foreign;
        EXPECT_EQ(write.Output, warning) << foreign;
        EXPECT_EQ(RunToEnd(BlockCommand(name, {"peek"})).Output, std::to_string(foreign) + "\nwritten\n") << foreign;
        close(fd);
    }
}

TEST(BlockTool, CommandsPipedIntoTrueLeaveTheCounterAsItWas) {
    const std::string name = FreshBlockName();
    THolder keeper(name);
    for (int i = 0; i < 20; ++i) Shell(BlockCommand(name, {"count"}), "2>/dev/null | true");
    EXPECT_EQ(CounterOf(name), "1");
}

// --- The locale's encoding ---------------------------------------------------

// kyoyu-block under an EUC-JP locale, built for the suite by the shell
// tests' build_locale (the machine's locales are left alone): blocks hold
// UTF-8 all the same.
class EucJpLocale : public testing::Test {
protected:
    static void SetUpTestSuite() {
        char folder[] = "/tmp/kyoyu-locale-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        LocaleFolder = folder;
        RunToEnd({"/bin/bash", "-c", "source \"$0\" && export LOCPATH=$1 && build_locale ja_JP EUC-JP",
                  KYOYU_SESSION_LIBRARY, LocaleFolder});
        ASSERT_TRUE(std::filesystem::exists(LocaleFolder + "/ja_JP.EUC-JP/LC_CTYPE")) << "localedef made no EUC-JP locale";
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(LocaleFolder); }

    // kyoyu-block's command line for the block Name under the EUC-JP locale.
    static std::vector<std::string> InEucJp(const std::string& Name, std::vector<std::string> Arguments) {
        std::vector<std::string> commandLine = {"/usr/bin/env", "LOCPATH=" + LocaleFolder, "LC_ALL=ja_JP.EUC-JP"};
        for (const std::string& argument : BlockCommand(Name, std::move(Arguments))) commandLine.push_back(argument);
        return commandLine;
    }

    static inline std::string LocaleFolder;
};

const std::string kTokyoEucJp = "\xc5\xec\xb5\xfe\xc5\xd4";
const std::string kTokyoUtf8 = "\xe6\x9d\xb1\xe4\xba\xac\xe9\x83\xbd";

TEST_F(EucJpLocale, TextsGoInAsUtf8AndComeBackInTheLocalesEncoding) {
    const std::string name = FreshBlockName();
    THolder keeper(name);
    ASSERT_EQ(RunToEnd(InEucJp(name, {"write", kTokyoEucJp})).ExitCode, 0);
    EXPECT_EQ(RunToEnd(BlockCommand(name, {"read"})).Output, kTokyoUtf8 + "\n");
    EXPECT_EQ(RunToEnd(InEucJp(name, {"read"})).Output, kTokyoEucJp + "\n");
    EXPECT_EQ(RunToEnd(InEucJp(name, {"lines", kTokyoEucJp})).Output, kTokyoEucJp + "\r\n\n");
}

// A UTF-8 block read in pieces (64 KiB, 4 KiB for peek) that end inside a
// kanji: each is converted whole.
TEST_F(EucJpLocale, PiecesOfALongTextNeverSplitACharacter) {
    const std::string name = FreshBlockName();
    THolder keeper(name, {"--size", "70000"});
    std::string eucJp = "ab";
    for (int i = 0; i < 21846; ++i) eucJp += "\xc5\xec";
    ASSERT_EQ(RunToEnd(InEucJp(name, {"--size", "70000", "write", eucJp})).ExitCode, 0);
    EXPECT_EQ(RunToEnd(InEucJp(name, {"--size", "70000", "read"})).Output, eucJp + "\n");
    EXPECT_EQ(RunToEnd(InEucJp(name, {"--size", "70000", "peek"})).Output, "1\n" + eucJp + "\n");
}

// 400 kanji are 800 bytes in EUC-JP and 1200 in UTF-8: the cut falls
// between UTF-8 characters, after the 340 that fit in 1020 bytes.
TEST_F(EucJpLocale, ALongTextIsCutBetweenUtf8Characters) {
    const std::string name = FreshBlockName();
    THolder keeper(name);
    std::string eucJp;
    std::string utf8;
    for (int i = 0; i < 400; ++i) eucJp += "\xc5\xec";
    for (int i = 0; i < 340; ++i) utf8 += "\xe6\x9d\xb1";
    ASSERT_EQ(RunToEnd(InEucJp(name, {"write", eucJp})).ExitCode, 0);
    EXPECT_EQ(RunToEnd(BlockCommand(name, {"read"})).Output, utf8 + "\n");
}

// Bytes that are no character of the locale's encoding are refused in
// every locale but C, also where the block's encoding is the locale's own,
// and nothing is written.
struct TInvalidText {
    const char* Label;
    bool EucJp;  // under the EUC-JP locale, else C.UTF-8
    std::vector<std::string> Arguments;
    friend void PrintTo(const TInvalidText& Case, std::ostream* Out) { *Out << Case.Label; }
};

class InvalidTexts : public EucJpLocale, public testing::WithParamInterface<TInvalidText> {};

TEST_P(InvalidTexts, AreRefusedAndNothingIsWritten) {
    const std::string name = FreshBlockName();
    THolder keeper(name);
    ASSERT_EQ(RunToEnd(BlockCommand(name, {"write", "kept"})).ExitCode, 0);
    std::vector<std::string> command = InEucJp(name, GetParam().Arguments);
    if (!GetParam().EucJp) command[2] = "LC_ALL=C.UTF-8";
    // The message in English, whatever the locale's language (LANGUAGE wins
    // over LC_ALL, and there is no English catalogue); MessagesTest.sh hears
    // the Japanese one.
    command.insert(command.begin() + 3, "LANGUAGE=en");
    const TRunResult refused = Shell(command, "2>&1 >/dev/null");
    EXPECT_EQ(refused.ExitCode, 2);
    EXPECT_EQ(refused.Output.substr(0, refused.Output.find('\n')), "kyoyu-block: a text is not valid in the locale's encoding");
    EXPECT_EQ(RunToEnd(BlockCommand(name, {"read"})).Output, "kept\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InvalidTexts,
    testing::Values(TInvalidText{"EucJpIntoUtf8", true, {"write", "\xff\xfe"}},
                    TInvalidText{"EucJpCutShort", true, {"write", "a\xa4"}},
                    TInvalidText{"EucJpIntoEucJp", true, {"--encoding", "EUC-JP", "write", "\xa4"}},
                    TInvalidText{"Utf8IntoUtf8", false, {"write", "\xff\xfe"}},
                    TInvalidText{"Utf8CutShort", false, {"write", "ok\xe6\x9d"}},
                    TInvalidText{"Utf8Surrogate", false, {"write", "\xed\xa0\x80"}},
                    TInvalidText{"Utf8IntoCp932", false, {"--encoding", "CP932", "write", "\xff"}},
                    TInvalidText{"Utf8OneLineOfSeveral", false, {"lines", "fine", "\xc3"}}),
    [](const testing::TestParamInfo<TInvalidText>& Info) { return std::string(Info.param.Label); });

// What EUC-JP lacks (an emoji), and bytes another program left that are no
// UTF-8, are shown as "?".
TEST_F(EucJpLocale, WhatTheLocaleCannotShowBecomesAQuestionMark) {
    const std::string name = FreshBlockName();
    THolder keeper(name);
    // Written under LC_ALL=C, whose bytes pass as they are.
    std::vector<std::string> write = {"/usr/bin/env", "LC_ALL=C"};
    for (const std::string& argument : BlockCommand(name, {"write", "a\xf0\x9f\x98\x80" "b\xff" "c"})) write.push_back(argument);
    ASSERT_EQ(RunToEnd(write).ExitCode, 0);
    EXPECT_EQ(RunToEnd(InEucJp(name, {"read"})).Output, "a?b?c\n");
}

// --- The block's encoding -----------------------------------------------------

// The text area up to its first zero byte, as the bytes stand in the block.
std::string StoredBytes(const std::string& Name) {
    std::ifstream block(ShmPath(Name), std::ios::binary);
    std::string bytes;
    std::getline(block, bytes, '\0');
    return bytes;
}

const std::string kTokyoCp932 = "\x93\x8c\x8b\x9e\x93\x73";

// A block in code page 932, as Windows programs under Wine keep it, written
// and read under a UTF-8 locale unless the case says otherwise.
struct TCp932Text {
    const char* Label;
    std::vector<std::string> Environment;  // NAME=VALUE
    std::vector<std::string> Options;
    std::string Written;
    std::string Stored;
    std::string Read;
    int Size = 1024;
    friend void PrintTo(const TCp932Text& Case, std::ostream* Out) { *Out << Case.Label; }
};

class Cp932Blocks : public testing::TestWithParam<TCp932Text> {
protected:
    static std::vector<std::string> Command(const std::string& Name, std::vector<std::string> Arguments) {
        std::vector<std::string> commandLine = {"/usr/bin/env", "LC_ALL=C.UTF-8"};
        commandLine.insert(commandLine.end(), GetParam().Environment.begin(), GetParam().Environment.end());
        std::vector<std::string> options = {"--size", std::to_string(GetParam().Size)};
        options.insert(options.end(), GetParam().Options.begin(), GetParam().Options.end());
        Arguments.insert(Arguments.begin(), options.begin(), options.end());
        for (const std::string& argument : BlockCommand(Name, std::move(Arguments))) commandLine.push_back(argument);
        return commandLine;
    }
};

TEST_P(Cp932Blocks, HoldTheCodePagesBytes) {
    const std::string name = FreshBlockName();
    THolder keeper(name, {"--size", std::to_string(GetParam().Size)});
    ASSERT_EQ(RunToEnd(Command(name, {"write", GetParam().Written})).ExitCode, 0);
    EXPECT_EQ(StoredBytes(name), GetParam().Stored);
    EXPECT_EQ(RunToEnd(Command(name, {"read"})).Output, GetParam().Read + "\n");
    EXPECT_EQ(RunToEnd(Command(name, {"peek"})).Output, "1\n" + GetParam().Read + "\n");
}

std::string Times(const std::string& Text, int Count) {
    std::string text;
    for (int i = 0; i < Count; ++i) text += Text;
    return text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Cp932Blocks,
    testing::Values(
        TCp932Text{"Kanji", {}, {"--encoding", "CP932"}, "東京都", kTokyoCp932, "東京都"},
        TCp932Text{"NamedByTheEnvironment", {"KYOYU_ENCODING=CP932"}, {}, "東京都", kTokyoCp932, "東京都"},
        // Were EUC-JP taken, the block would hold C5 EC B5 FE C5 D4.
        TCp932Text{"OptionWinsOverTheEnvironment", {"KYOYU_ENCODING=EUC-JP"}, {"--encoding=cp932"}, "東京都",
                   kTokyoCp932, "東京都"},
        TCp932Text{"WhatItLacksBecomesAQuestionMark", {}, {"--encoding", "CP932"}, "a\xf0\x9f\x98\x80" "bé東京都",
                   "a?b?" + kTokyoCp932, "a?b?東京都"},
        // 13 bytes, of which 12 fit before the four zero bytes: the 12th is
        // the lead byte of 都, and a walk from the start tells it from the
        // trail bytes before it, which look like lead bytes too.
        TCp932Text{"CutBetweenDoubleByteCharacters", {}, {"--encoding", "CP932"}, "ｱ東京都東京都",
                   "\xb1" + kTokyoCp932 + "\x93\x8c\x8b\x9e", "ｱ東京都東京", 16},
        // Read in pieces (64 KiB, 4 KiB for peek) that end inside a
        // double-byte character, which is converted whole all the same.
        TCp932Text{"ReadInPiecesThatCutACharacter", {}, {"--encoding", "CP932"}, "a" + Times("東", 32768),
                   "a" + Times("\x93\x8c", 32768), "a" + Times("東", 32768), 70000},
        // Even a byte that starts no character of the block's encoding.
        TCp932Text{"BytesUnderTheCLocalePassAsTheyAre", {"LC_ALL=C"}, {"--encoding", "CP932"}, kTokyoCp932 + "\x81",
                   kTokyoCp932 + "\x81", kTokyoCp932 + "\x81"}),
    [](const testing::TestParamInfo<TCp932Text>& Info) { return std::string(Info.param.Label); });

// --- dump --------------------------------------------------------------------

// Another program's object of its own length and mode, and a stale block,
// are dumped as they are: nothing is reset, removed or kept alive.
TEST(BlockTool, DumpShowsWhatAnyProgramLeftAndTouchesNothing) {
    const std::string foreign = FreshBlockName();
    const int fd = open(ShmPath(foreign).c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, "\x01\x02 telemetry", 12, 0), 12);
    ASSERT_EQ(ftruncate(fd, 20), 0);
    close(fd);
    const TRunResult dump = RunToEnd(BlockCommand(foreign, {"dump"}));
    EXPECT_EQ(dump.ExitCode, 0);
    EXPECT_EQ(dump.Output,
              "00000000: 0102 2074 656c 656d 6574 7279 0000 0000  .. telemetry....\n"
              "00000010: 0000 0000                                ....\n");
    EXPECT_TRUE(ShmExists(foreign));
    unlink(ShmPath(foreign).c_str());

    const std::string stale = FreshBlockName();
    {
        THolder killed(stale);
        ASSERT_EQ(RunToEnd(BlockCommand(stale, {"write", "left"})).ExitCode, 0);
        killed.Kill();
    }
    EXPECT_EQ(RunToEnd(BlockCommand(stale, {"dump"})).Output.substr(0, 59),
              "00000000: 6c65 6674 0000 0000 0000 0000 0000 0000  left....");
    EXPECT_EQ(RunToEnd(BlockCommand(stale, {"discard"})).Output, "removed the stale block " + stale + "\n");

    const TRunResult none = StderrOf(BlockCommand(stale, {"dump"}));
    EXPECT_EQ(none.ExitCode, 1);
    EXPECT_EQ(none.Output, "kyoyu-block: cannot dump " + stale + ": no block " + ShmPath(stale) + "\n");
}

// --- A block by its whole length ----------------------------------------------

// peek, dump and discard take a block's whole length as bridge does, by
// --length or NAME:LENGTH, and find what --size LENGTH-4 finds; a length
// whose text area is below --size's least, too.
class WholeLength : public testing::TestWithParam<std::size_t> {};

TEST_P(WholeLength, NamesTheBlockAsBridgeDoes) {
    const std::string name = FreshBlockName();
    const std::string length = std::to_string(GetParam());
    const std::string size = std::to_string(GetParam() - 4);
    TChildProcess bridge({KYOYU_BLOCK_PATH, "bridge", name + ":" + length});
    ASSERT_EQ(bridge.ReadLine(), "ready");
    const auto both = [](const std::vector<std::string>& Command) {
        const TRunResult run = Shell(Command, "2>&1");
        return std::to_string(run.ExitCode) + " " + run.Output;
    };
    // --size only where it can name the block.
    std::vector<std::vector<std::string>> forms = {{"--length", length}, {"--length=" + length}};
    if (GetParam() - 4 >= 16) forms.push_back({"--size", size});
    for (const char* command : {"peek", "dump"}) {
        const std::string byBlock = both({KYOYU_BLOCK_PATH, command, name + ":" + length});
        EXPECT_EQ(byBlock.substr(0, 2), "0 ") << command;
        for (const std::vector<std::string>& form : forms) {
            std::vector<std::string> options = form;
            options.push_back(command);
            EXPECT_EQ(both(BlockCommand(name, options)), byBlock) << command;
        }
    }
    EXPECT_EQ(both({KYOYU_BLOCK_PATH, "peek", name + ":" + length}), "0 0\n\n");
    EXPECT_EQ(both({KYOYU_BLOCK_PATH, "discard", name + ":" + length}),
              "1 kyoyu-block: cannot discard " + name + ": a live holder has " + ShmPath(name) + "\n");
    bridge.CloseStdin();
    ASSERT_EQ(bridge.Wait(), 0);
    // Another length is another program's object, as --size says.
    EXPECT_EQ(both({KYOYU_BLOCK_PATH, "discard", name + ":" + std::to_string(GetParam() + 1)}).substr(0, 2), "1 ");
    EXPECT_EQ(both({KYOYU_BLOCK_PATH, "discard", name + ":" + length}), "0 removed the stale block " + name + "\n");
    EXPECT_FALSE(ShmExists(name));
}

INSTANTIATE_TEST_SUITE_P(Lengths, WholeLength, testing::Values(16, 19, 2048, 4093));

// --- bridge ------------------------------------------------------------------


// Another program's bytes, all of them the counter's included, stay as it
// wrote them through bridges joining, leaving, killed and started again,
// and the block lives while any bridge holds it; let go, it keeps its name
// and bytes until a discard. A name with colons ends at the last one.
TEST(BlockTool, BridgeKeepsABlockAliveWithoutTouchingItsBytes) {
    const std::string name = FreshBlockName() + ":x";
    TChildProcess first({KYOYU_BLOCK_PATH, "bridge", name + ":64"});
    ASSERT_EQ(first.ReadLine(), "ready");
    ASSERT_EQ(ShmBytes(name), std::string(64, '\0'));  // made zeroed
    std::string pattern;
    for (int i = 0; i < 64; ++i) pattern += static_cast<char>(0xff - i);
    {
        std::ofstream file(ShmPath(name), std::ios::binary | std::ios::in | std::ios::out);
        file.write(pattern.data(), static_cast<std::streamsize>(pattern.size()));
    }
    TChildProcess second({KYOYU_BLOCK_PATH, "bridge", name + ":64"});
    ASSERT_EQ(second.ReadLine(), "ready");
    EXPECT_EQ(ShmBytes(name), pattern);
    first.CloseStdin();
    EXPECT_EQ(first.Wait(), 0);
    EXPECT_EQ(ShmBytes(name), pattern);
    // Still live: a look finds it.
    EXPECT_EQ(RunToEnd(BlockCommand(name, {"--size", "60", "peek"})).ExitCode, 0);
    second.Kill(9);
    second.Wait();
    EXPECT_EQ(ShmBytes(name), pattern);
    // A bridge started again after the last was killed keeps the stale
    // block's bytes, which may still be the program's.
    TChildProcess again({KYOYU_BLOCK_PATH, "bridge", name + ":64"});
    ASSERT_EQ(again.ReadLine(), "ready");
    EXPECT_EQ(ShmBytes(name), pattern);
    again.CloseStdin();
    EXPECT_EQ(again.Wait(), 0);
    EXPECT_EQ(ShmBytes(name), pattern);
    EXPECT_EQ(RunToEnd(BlockCommand(name, {"--size", "60", "discard"})).Output, "removed the stale block " + name + "\n");
    EXPECT_FALSE(ShmExists(name));
}

// A live block of another length is refused in the holders' words; with
// PROGRAM, the bridge holds its blocks while it runs and ends with its
// status, and a program it cannot start is 127. The blocks stay after it.
TEST(BlockTool, BridgeRefusesAnotherLengthAndRunsItsProgram) {
    const std::string name = FreshBlockName();
    {
        THolder holder(name, {"--size", "28"});
        const TRunResult other = StderrOf({KYOYU_BLOCK_PATH, "bridge", name + ":40"});
        EXPECT_EQ(other.ExitCode, 1);
        EXPECT_EQ(other.Output, "kyoyu-block: cannot bridge " + name + ": " + ShmPath(name) +
                                    " is 32 bytes, not 40: held by holders of another size\n");
    }
    const TRunResult ran = Shell({KYOYU_BLOCK_PATH, "bridge", name + ":40", name + "b:16", "--", "sh", "-c",
                                  "wc -c < " + ShmPath(name) + "; wc -c < " + ShmPath(name + "b") + "; exit 3"},
                                 "2>&1");
    EXPECT_EQ(ran.ExitCode, 3);
    EXPECT_EQ(ran.Output, "40\n16\n");
    EXPECT_EQ(ShmBytes(name), std::string(40, '\0'));
    EXPECT_EQ(ShmBytes(name + "b"), std::string(16, '\0'));
    const TRunResult missing = StderrOf({KYOYU_BLOCK_PATH, "bridge", name + ":40", "--", "/nonexistent/program"});
    EXPECT_EQ(missing.ExitCode, 127);
    EXPECT_EQ(missing.Output, "kyoyu-block: cannot start /nonexistent/program: No such file or directory\n");
    EXPECT_EQ(RunToEnd(BlockCommand(name, {"--size", "36", "discard"})).ExitCode, 0);
    EXPECT_EQ(RunToEnd({KYOYU_BLOCK_PATH, "discard", name + "b:16"}).ExitCode, 0);
    EXPECT_FALSE(ShmExists(name));
}

// A request to stop ends a bridge, which lets go; with PROGRAM, the request
// is passed on to the program, and the bridge ends with its status once it
// has ended, holding the block until then.
TEST(BlockTool, BridgeLeavesOnARequestToStopAndPassesItToItsProgram) {
    const std::string name = FreshBlockName();
    TChildProcess alone({KYOYU_BLOCK_PATH, "bridge", name + ":32"});
    ASSERT_EQ(alone.ReadLine(), "ready");
    alone.Kill(SIGTERM);
    EXPECT_EQ(alone.Wait(), 0);
    EXPECT_EQ(StderrOf(BlockCommand(name, {"--size", "28", "peek"})).Output,
              "kyoyu-block: cannot peek at " + name + ": nobody holds " + ShmPath(name) + " now\n");

    TChildProcess bridge({KYOYU_BLOCK_PATH, "bridge", name + ":32", "--", "sh", "-c",
                          "trap '" KYOYU_BLOCK_PATH " --name " + name + " --size 28 peek >/dev/null 2>&1 && exit 9; exit 8' TERM; "
                          "echo started; while :; do sleep 0.01; done"});
    ASSERT_EQ(bridge.ReadLine(), "started");
    bridge.Kill(SIGTERM);
    EXPECT_EQ(bridge.Wait(), 9);
    EXPECT_EQ(RunToEnd(BlockCommand(name, {"--size", "28", "discard"})).ExitCode, 0);
}

namespace {

// Whether the process is gone, or its parent has reaped it by now.
bool Gone(pid_t Pid) {
    std::ifstream stat("/proc/" + std::to_string(Pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    return line.substr(line.rfind(')') + 2, 1) == "Z";
}

// Waits up to 10 s (a loaded machine's worst) for the processes to go.
bool AllGoneSoon(const std::vector<pid_t>& Pids) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::all_of(Pids.begin(), Pids.end(), Gone)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace

// A launcher that starts the game in the background and ends at once: the
// bridge serves the game for its whole run, and ends with the launcher's
// status once the game has ended.
TEST(BlockTool, BridgeServesWhatItsProgramStartedUntilTheEnd) {
    const std::string name = FreshBlockName();
    // The game reads the bridge's stdin (through 3: a background job's
    // stdin would be /dev/null) until it closes.
    TChildProcess bridge({KYOYU_BLOCK_PATH, "bridge", name + ":64", "--", "sh", "-c",
                          "exec 3<&0; sh -c 'cat >/dev/null; test -e " + ShmPath(name) +
                              " && echo game served' <&3 & echo $$; exit 4"});
    const pid_t launcher = std::stoi(bridge.ReadLine());
    ASSERT_TRUE(AllGoneSoon({launcher}));
    // Still held: a look finds a live block.
    EXPECT_EQ(RunToEnd(BlockCommand(name, {"--size", "60", "peek"})).ExitCode, 0);
    bridge.CloseStdin();
    EXPECT_EQ(bridge.ReadLine(), "game served");
    EXPECT_EQ(bridge.Wait(), 4);
    EXPECT_EQ(RunToEnd({KYOYU_BLOCK_PATH, "discard", name + ":64"}).ExitCode, 0);
}

// The program gets every descriptor that the bridge was given, as a shell
// passes them (here 3, the test's pipe), and none of the bridge's own: no
// descriptor of the block.
TEST(BlockTool, BridgePassesOnTheDescriptorsItWasGivenAndNoneOfItsOwn) {
    const std::string name = FreshBlockName();
    const TRunResult ran = Shell({KYOYU_BLOCK_PATH, "bridge", name + ":64", "--", "sh", "-c",
                                  "echo given >&3; ls -l /proc/$$/fd | grep -c " + ShmPath(name) + " || true"},
                                 "3>&1");
    EXPECT_EQ(ran.ExitCode, 0);
    EXPECT_EQ(ran.Output, "given\n0\n");
    EXPECT_EQ(RunToEnd({KYOYU_BLOCK_PATH, "discard", name + ":64"}).ExitCode, 0);
}

// The program gets the signal mask and dispositions the bridge was given,
// as from a shell: none of the bridge's own ignored signals (SIGPIPE,
// SIGXFSZ, SIGTTIN, SIGTTOU) nor its blocked requests to stop; what the
// test's own caller ignored, it ignores too.
TEST(BlockTool, BridgeGivesItsProgramTheDispositionsItWasGiven) {
    const std::string name = FreshBlockName();
    const std::string report = "grep -E '^Sig(Ign|Blk)' /proc/self/status";
    const TRunResult given = RunToEnd({"/bin/sh", "-c", "exec " + report});
    const TRunResult bridged = RunToEnd({KYOYU_BLOCK_PATH, "bridge", name + ":64", "--", "/bin/sh", "-c", "exec " + report});
    ASSERT_EQ(given.ExitCode, 0);
    EXPECT_EQ(bridged.ExitCode, 0);
    EXPECT_EQ(bridged.Output, given.Output);
    EXPECT_NE(bridged.Output.find("SigBlk:\t0000000000000000\n"), std::string::npos) << bridged.Output;
    EXPECT_EQ(RunToEnd({KYOYU_BLOCK_PATH, "discard", name + ":64"}).ExitCode, 0);
}

// Whatever ends the bridge ends its program and all that it started: the
// program itself, a child it waits for, a stopped one, and a launcher's
// orphan. A request
// to stop reaches them all, and the bridge waits for them; SIGKILL gives it
// no time, and they end after it.
struct TBridgeEnd {
    const char* Label;
    int Signal;
    int Status;
    friend void PrintTo(const TBridgeEnd& Case, std::ostream* Out) { *Out << Case.Label; }
};

class BridgeEnds : public testing::TestWithParam<TBridgeEnd> {};

TEST_P(BridgeEnds, AndEveryProcessOfItsProgramWithIt) {
    const std::string name = FreshBlockName();
    // The last one stopped, as Ctrl-Z stops a process: it takes the request
    // all the same.
    TChildProcess bridge({KYOYU_BLOCK_PATH, "bridge", name + ":64", "--", "sh", "-c",
                          "sleep 1000 & echo $!; (sleep 1000 & echo $!); sleep 1000 & kill -STOP $!; echo $!; "
                          "echo $$; wait"});
    std::vector<pid_t> started;
    for (int i = 0; i < 4; ++i) started.push_back(std::stoi(bridge.ReadLine()));
    bridge.Kill(GetParam().Signal);
    EXPECT_EQ(bridge.Wait(), GetParam().Status);
    if (GetParam().Signal == SIGKILL)
        EXPECT_TRUE(AllGoneSoon(started));
    else
        EXPECT_TRUE(std::all_of(started.begin(), started.end(), Gone));
    for (const pid_t pid : started)
        if (!Gone(pid)) kill(pid, SIGKILL);
    RunToEnd(BlockCommand(name, {"--size", "60", "discard"}));
}

INSTANTIATE_TEST_SUITE_P(Bridge, BridgeEnds,
                         testing::Values(TBridgeEnd{"StopRequest", SIGTERM, 128 + SIGTERM},
                                         TBridgeEnd{"Hangup", SIGHUP, 128 + SIGTERM},
                                         TBridgeEnd{"Killed", SIGKILL, 128 + SIGKILL}),
                         [](const testing::TestParamInfo<TBridgeEnd>& Info) { return std::string(Info.param.Label); });

// A reader outside kyoyu that mapped a bridged block once (a dashboard)
// sees the next session's bytes in its mapping: the block keeps its name
// and file between sessions, and the looks say that nobody holds it then.
TEST(BlockTool, BridgedBlockStaysForItsReadersBetweenSessions) {
    const std::string name = FreshBlockName();
    // Each session's game writes its mark at offset 8 and ends.
    const auto session = [&](const std::string& Mark) {
        return Shell({KYOYU_BLOCK_PATH, "bridge", name + ":64", "--", "sh", "-c",
                      "printf " + Mark + " | dd of=" + ShmPath(name) + " bs=1 seek=8 conv=notrunc status=none"},
                     "2>&1")
            .ExitCode;
    };
    ASSERT_EQ(session("first"), 0);
    const int fd = open(ShmPath(name).c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    void* mapped = mmap(nullptr, 64, PROT_READ, MAP_SHARED, fd, 0);
    close(fd);
    ASSERT_NE(mapped, MAP_FAILED);
    const auto seen = [&] { return std::string(static_cast<const char*>(mapped) + 8, 6); };
    EXPECT_EQ(seen(), std::string("first\0", 6));

    const std::string nobody = "nobody holds " + ShmPath(name) + " now";
    EXPECT_EQ(StderrOf(BlockCommand(name, {"--size", "60", "peek"})).Output,
              "kyoyu-block: cannot peek at " + name + ": " + nobody + "\n");
    const TRunResult dump = StderrOf(BlockCommand(name, {"--size", "60", "dump"}));
    EXPECT_EQ(dump.ExitCode, 0);
    EXPECT_EQ(dump.Output, "kyoyu-block: " + name + ": nobody holds it now: the bytes its last holder left\n");

    ASSERT_EQ(session("second"), 0);
    EXPECT_EQ(seen(), "second");
    munmap(mapped, 64);
    EXPECT_EQ(RunToEnd(BlockCommand(name, {"--size", "60", "discard"})).Output, "removed the stale block " + name + "\n");
    EXPECT_FALSE(ShmExists(name));
    // kyoyu's own blocks still go with their last holder.
    { THolder holder(name); }
    EXPECT_FALSE(ShmExists(name));
}
