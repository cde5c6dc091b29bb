// The shared block between real processes, driven through kyoyu-block, as
// only POSIX has it (arrival numbers on every system are in
// tests/common/ArrivalAndDumpTest.cpp).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "support/BlockNames.h"
#include "support/BlockTool.h"
#include "support/Capability_posix.h"
#include "support/ChildProcess.h"
#include "support/Shell.h"

using testing_support::AnotherUser;
using testing_support::BlockCommand;
using testing_support::CanGiveFilesAway;
using testing_support::FreshBlockName;
using testing_support::RunToEnd;
using testing_support::StderrOf;
using testing_support::ShmExists;
using testing_support::ShmBytes;
using testing_support::ShmPath;
using testing_support::THolder;
using testing_support::TRunResult;

// Runs kyoyu-block as separate processes on blocks with fresh names and checks exit codes, output
// and what is left under the name. A THolder process keeps a block alive while short commands
// attach, act and leave, so state passes from one command to the next only through the block.
// Signals and releases then end the holders, to show when the name goes. The parameterised suites
// cover blocks held with another size, foreign objects already under the name, and malformed
// command lines. Where both streams matter, a command is run twice, through RunToEnd for stdout
// and StderrOf for stderr.
TEST(BlockProcesses, TextsTravelBetweenProcesses) {
    const std::string name = FreshBlockName();
    // Must outlive every command below: a block goes with its last holder, so without this one
    // each write would be lost before the next read.
    THolder keeper(name);
    EXPECT_EQ(RunToEnd(BlockCommand(name, {"read"})).Output, "\n");  // a new block is all zeros
    EXPECT_EQ(RunToEnd(BlockCommand(name, {"write", "東京都"})).ExitCode, 0);
    EXPECT_EQ(RunToEnd(BlockCommand(name, {"read"})).Output, "東京都\n");
    // Each line is stored with its own CR LF; the last newline is the one the command prints after
    // any text.
    EXPECT_EQ(RunToEnd(BlockCommand(name, {"lines", "東京都", "京都府"})).Output, "東京都\r\n京都府\r\n\n");
    // The first line is the counter. It is 1 for the keeper alone, so the earlier commands have
    // counted themselves out and peek does not count itself.
    EXPECT_EQ(RunToEnd(BlockCommand(name, {"peek"})).Output, "1\n東京都\r\n京都府\r\n\n");
    EXPECT_EQ(RunToEnd(BlockCommand(name, {"clear"})).ExitCode, 0);
    EXPECT_EQ(RunToEnd(BlockCommand(name, {"read"})).Output, "\n");
}

TEST(BlockProcesses, SigtermDetachesCleanly) {
    const std::string name = FreshBlockName();
    THolder holder(name);
    holder.Process.Kill(SIGTERM);
    EXPECT_EQ(holder.Process.Wait(), 0);
    EXPECT_FALSE(ShmExists(name));
}

TEST(BlockProcesses, BlockWhoseHoldersWereAllKilledCountsAsGone) {
    const std::string name = FreshBlockName();
    std::vector<THolder> holders;
    // The vector may move its elements as it grows, so a THolder has to survive being moved
    // without ending its process.
    for (int i = 0; i < 3; ++i) holders.emplace_back(name);
    ASSERT_EQ(RunToEnd(BlockCommand(name, {"write", "from the dead"})).ExitCode, 0);
    for (THolder& holder : holders) {
        holder.Process.Kill(SIGKILL);
        // Kill only sends the signal. Waiting makes sure that the process has ended, and so holds
        // nothing, before the checks below.
        holder.Process.Wait();
    }
    EXPECT_TRUE(ShmExists(name));  // left behind, but nobody holds it
    EXPECT_EQ(RunToEnd(BlockCommand(name, {"peek"})).ExitCode, 1);

    THolder next(name);
    // The dead block's counter still stood at 3, so a holder that went on from it would arrive as
    // 4. Arriving as 1 shows that the block was reset.
    EXPECT_EQ(next.Arrival, "1");
    EXPECT_EQ(RunToEnd(BlockCommand(name, {"read"})).Output, "\n");
    EXPECT_EQ(next.Release(), 0);
    EXPECT_FALSE(ShmExists(name));
}

TEST(BlockProcesses, WriteWithNoOtherHolderLeavesNothing) {
    const std::string name = FreshBlockName();
    // The writer is the first and the last holder, so its text goes with it although the write
    // succeeds.
    EXPECT_EQ(RunToEnd(BlockCommand(name, {"write", "gone"})).ExitCode, 0);
    EXPECT_FALSE(ShmExists(name));
    EXPECT_EQ(RunToEnd(BlockCommand(name, {"read"})).Output, "\n");
}

// A block of another length, held by a process that uses another size: never
// mapped (shorter would fault, longer would let our counter land in its text),
// and never peeked at, in the same words: its text is no counter of ours.
// dump shows it all the same and says so.
class OtherLength : public testing::TestWithParam<const char*> {};

TEST_P(OtherLength, GivesAHandleWithoutAView) {
    const std::string name = FreshBlockName();
    THolder other(name, {"--size", GetParam()});
    ASSERT_EQ(other.Arrival, "1");
    // Short enough for both parameter sizes, and long enough to fill the first 16-byte row of a
    // dump.
    const std::string text(90, 'Q');
    ASSERT_EQ(RunToEnd(BlockCommand(name, {"--size", GetParam(), "write", text})).ExitCode, 0);
    const auto result = RunToEnd(BlockCommand(name, {"write", "intruder"}));
    EXPECT_EQ(result.ExitCode, 1);
    // A failed count still prints 0 on stdout; the reason goes to stderr and is checked in the
    // loop.
    EXPECT_EQ(RunToEnd(BlockCommand(name, {"count"})).Output, "0\n");
    // A block is its text area plus a 4-byte counter, so size 100 gives 104 bytes and 2048 gives
    // 2052.
    const std::string length = std::to_string(std::stoi(GetParam()) + 4);
    // Against the 104-byte block these expect a longer one (1028) and a shorter one (20); against
    // the 2052-byte block both are shorter.
    for (const std::string& size : std::vector<std::string>{"1024", "16"}) {
        const std::string reason = ShmPath(name) + " is " + length + " bytes, not " + std::to_string(std::stoi(size) + 4) +
                                   ": held by holders of another size\n";
        const TRunResult count = StderrOf(BlockCommand(name, {"--size", size, "count"}));
        EXPECT_EQ(count.Output, "kyoyu-block: cannot attach to " + name + ": " + reason) << size;
        const TRunResult peek = StderrOf(BlockCommand(name, {"--size", size, "peek"}));
        EXPECT_EQ(peek.ExitCode, 1) << size;
        EXPECT_EQ(peek.Output, "kyoyu-block: cannot peek at " + name + ": " + reason) << size;
        EXPECT_EQ(RunToEnd(BlockCommand(name, {"--size", size, "peek"})).Output, "0\n\n") << size;
        const TRunResult dump = StderrOf(BlockCommand(name, {"--size", size, "dump"}));
        EXPECT_EQ(dump.ExitCode, 0) << size;
        EXPECT_EQ(dump.Output, "kyoyu-block: " + name + " is " + length + " bytes, not " +
                                   std::to_string(std::stoi(size) + 4) + ": no block of --size " + size + "\n")
            << size;
        const std::string dumped = RunToEnd(BlockCommand(name, {"--size", size, "dump"})).Output;
        // Q is 0x51. Only the first row is compared, since the number of rows depends on the
        // block's length.
        EXPECT_EQ(dumped.substr(0, dumped.find('\n')), "00000000: 5151 5151 5151 5151 5151 5151 5151 5151  QQQQQQQQQQQQQQQQ")
            << size;
    }
    // A counter still at 1 shows that no refused command counted itself in, and the text that
    // "intruder" did not land.
    EXPECT_EQ(RunToEnd(BlockCommand(name, {"--size", GetParam(), "peek"})).Output, "1\n" + text + "\n");  // untouched
    EXPECT_EQ(other.Release(), 0);
    EXPECT_FALSE(ShmExists(name));
}

INSTANTIATE_TEST_SUITE_P(Sizes, OtherLength, testing::Values("100", "2048"));

// What another user or program may have put under the name. Each is refused
// before a byte is touched, and left as it was, with what it holds.
struct TSquatter {
    const char* Label;
    // Creates the object at Path; the test removes it. A fatal assertion in here returns only from
    // the helper, so the test's own lstat is what stops it when nothing was made.
    std::function<void(const std::string& Path)> Make;
    bool GivenToAnotherUser;  // made only where a file can be given away
    const char* Reason;  // after the path, in every command's refusal
    bool Dumped;         // a file dump shows, as it shows any
    friend void PrintTo(const TSquatter& Case, std::ostream* Out) { *Out << Case.Label; }
};

class Squatters : public testing::TestWithParam<TSquatter> {};

// Another program's object that a hard link under the name leads to.
std::string OtherName(const std::string& Path) { return Path + "-other"; }

TEST_P(Squatters, AreRefusedAndLeftAlone) {
    const TSquatter& squatter = GetParam();
    if (squatter.GivenToAnotherUser && !CanGiveFilesAway()) GTEST_SKIP() << "cannot give a file to another user here";
    const std::string name = FreshBlockName();
    const std::string path = ShmPath(name);
    squatter.Make(path);
    struct stat before {};
    // lstat looks at the link itself. stat would follow the Symlink case to its target and take it
    // for a regular file.
    ASSERT_EQ(lstat(path.c_str(), &before), 0);
    // Only regular files are read: opening a FIFO for reading would wait for a writer.
    const std::string bytesBefore = S_ISREG(before.st_mode) ? ShmBytes(name) : "";

    // Each command, what it prints, and how its refusal begins.
    const std::vector<std::vector<std::string>> commands = {{"count", "0\n", "cannot attach to "},
                                                            {"read", "\n", "cannot attach to "},
                                                            {"peek", "0\n\n", "cannot peek at "},
                                                            {"discard", "", "cannot discard "},
                                                            {"dump", "", "cannot dump "}};
    for (const std::vector<std::string>& command : commands) {
        // A file that dump shows is no refusal, so dump is tried only on the directory, the FIFO
        // and the symbolic link.
        if (command[0] == "dump" && squatter.Dumped) continue;
        const auto result = RunToEnd(BlockCommand(name, {command[0]}));
        EXPECT_EQ(result.ExitCode, 1) << command[0];
        EXPECT_EQ(result.Output, command[1]) << command[0];
        EXPECT_EQ(StderrOf(BlockCommand(name, {command[0]})).Output,
                  "kyoyu-block: " + command[2] + name + ": " + path + " " + squatter.Reason + "\n");
    }
    struct stat after {};
    ASSERT_EQ(lstat(path.c_str(), &after), 0);
    // Inode and size are compared as well as bytes, to notice an object that was replaced or
    // resized.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_size, before.st_size);
    if (S_ISREG(after.st_mode)) {
        EXPECT_EQ(ShmBytes(name), bytesBefore);
    }
    // unlink does not remove a directory.
    if (S_ISDIR(after.st_mode)) {
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
    // Only the HardLink case makes this second name; for the others the call fails and its result
    // is ignored.
    unlink(OtherName(path).c_str());
}

// Makes a file of 1028 bytes, the length of a block of the default size 1024, so that length is no
// ground for refusal and only owner, mode or link count can be.
void MakeFile(const std::string& Path, mode_t Mode, uid_t Owner) {
    const int fd = open(Path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 1028), 0);
    ASSERT_EQ(pwrite(fd, "theirs", 6, 0), 6);
    // Set apart from open, whose mode the umask cuts: under umask 022, 0606 would become 0604 and
    // no longer be world-writable.
    ASSERT_EQ(fchmod(fd, Mode), 0);
    // Comes last, because changing the mode of a file already given away takes extra privilege. A
    // group of -1 leaves the group as it is.
    ASSERT_EQ(fchown(fd, Owner, static_cast<gid_t>(-1)), 0);
    close(fd);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Squatters,
    testing::Values(
        TSquatter{"OtherUser", [](const std::string& Path) { MakeFile(Path, 0600, AnotherUser); }, true, "belongs to another user", true},
        TSquatter{"GroupReadable", [](const std::string& Path) { MakeFile(Path, 0640, geteuid()); }, false,
                  "is open to other users", true},
        TSquatter{"WorldWritable", [](const std::string& Path) { MakeFile(Path, 0606, geteuid()); }, false,
                  "is open to other users", true},
        TSquatter{"Directory", [](const std::string& Path) { ASSERT_EQ(mkdir(Path.c_str(), 0700), 0); }, false,
                  "is not a regular file", false},
        TSquatter{"Fifo", [](const std::string& Path) { ASSERT_EQ(mkfifo(Path.c_str(), 0600), 0); }, false,
                  "is not a regular file", false},
        TSquatter{"Symlink", [](const std::string& Path) { ASSERT_EQ(symlink("/etc/passwd", Path.c_str()), 0); }, false,
                  "is a symbolic link", false},
        // Of our length, ours and private: a stale block but for its second name.
        TSquatter{"HardLink",
                  [](const std::string& Path) {
                      // The file is made under the other name and then linked to the block's name,
                      // which gives it a link count of 2.
                      MakeFile(OtherName(Path), 0600, geteuid());
                      ASSERT_EQ(link(OtherName(Path).c_str(), Path.c_str()), 0);
                  },
                  false, "is a hard link", true}),
    [](const testing::TestParamInfo<TSquatter>& Info) { return std::string(Info.param.Label); });

struct TUsageCase {
    // Becomes part of the test's name, so it must be unique in the suite and hold only letters and
    // digits.
    const char* Label;
    std::vector<std::string> Arguments;
    friend void PrintTo(const TUsageCase& Case, std::ostream* Out) { *Out << Case.Label; }
};

class Usage : public testing::TestWithParam<TUsageCase> {};

TEST_P(Usage, BadArgumentsExitWithTwo) {
    // Built without BlockCommand, so that the program gets exactly the arguments of the case and
    // no block name. Exit code 2 sets usage errors apart from the 1 of a refused block.
    std::vector<std::string> argv = {KYOYU_BLOCK_PATH};
    argv.insert(argv.end(), GetParam().Arguments.begin(), GetParam().Arguments.end());
    EXPECT_EQ(RunToEnd(argv).ExitCode, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Usage,
    testing::Values(TUsageCase{"NoCommand", {}}, TUsageCase{"UnknownCommand", {"shout"}},
                    TUsageCase{"WriteWithoutText", {"write"}}, TUsageCase{"ReadWithText", {"read", "x"}},
                    TUsageCase{"LinesWithoutLines", {"lines"}}, TUsageCase{"SizeNotANumber", {"--size", "big", "count"}},
                    TUsageCase{"NegativeSize", {"--size", "-1", "count"}},
                    TUsageCase{"NameWithoutValue", {"count", "--name"}}, TUsageCase{"UnknownOption", {"--fast", "count"}}),
    [](const testing::TestParamInfo<TUsageCase>& Info) { return std::string(Info.param.Label); });
