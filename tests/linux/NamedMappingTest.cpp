// The holder's rules that belong to POSIX shared memory: UTF-8 texts, the
// object in /dev/shm, its mode and what killed holders leave. The rules of
// every system are in BlockRulesTest.cpp.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>

#include "shared/BlockLayout.h"
#include "shared/CommonMemory.h"
#include "support/BlockNames.h"
#include "support/BlockSnapshot.h"

using testing_support::FreshBlockName;
using testing_support::ShmExists;

namespace {

// The raw bytes of a live block, as another program would see them.
std::string RawBlock(const std::string& Name, std::int32_t Size) {
    return testing_support::SnapshotBlock(Name, shared::BlockLength(static_cast<std::size_t>(Size))).value_or(std::string());
}

int MappingsOf(const std::string& Name) {
    std::ifstream maps("/proc/self/maps");
    int count = 0;
    for (std::string line; std::getline(maps, line);)
        if (line.find("/dev/shm/" + Name) != std::string::npos) ++count;
    return count;
}

}  // namespace

// "あ" is three bytes: at 1019 bytes of 'z' it would straddle the cut at 1020.
TEST(CommonMemory, CutNeverSplitsUtf8) {
    const std::string name = FreshBlockName();
    TCommonMemory memory(name, 1024);
    memory.WriteText(std::string(1019, 'z') + "\xE3\x81\x82");
    EXPECT_EQ(memory.ReadText(), std::string(1019, 'z'));
    EXPECT_EQ(RawBlock(name, 1024).substr(0, 1024), std::string(1019, 'z') + std::string(5, '\0'));
}

TEST(CommonMemory, DestroyingAHolderThatIsNotLastReleasesItsViewAndHandle) {
    const std::string name = FreshBlockName();
    TCommonMemory stays(name, 1024);
    {
        TCommonMemory leaves(name, 1024);
        EXPECT_EQ(MappingsOf(name), 2);
    }
    EXPECT_EQ(MappingsOf(name), 1);
    EXPECT_TRUE(ShmExists(name));
    stays.WriteText("still here");
    EXPECT_EQ(stays.ReadText(), "still here");
}

TEST(CommonMemory, LongestPosixNameIsAccepted) {
    const std::string name = FreshBlockName();
    const std::string longest = name + std::string(255 - name.size(), 'n');
    TCommonMemory memory(longest, 1024);
    EXPECT_EQ(memory.UserCount, 1);
}

TEST(CommonMemory, CreatedBlockIsPrivateWhateverTheUmask) {
    const std::string name = FreshBlockName();
    const mode_t previous = umask(0);
    TCommonMemory memory(name, 1024);
    umask(previous);
    struct stat st {};
    ASSERT_EQ(stat(testing_support::ShmPath(name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(CommonMemory, StaleObjectWithoutHoldersStartsAgainFromZeros) {
    // What killed holders leave: an object of the right length, old bytes, no locks.
    const std::string name = FreshBlockName();
    const std::string path = testing_support::ShmPath(name);
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    std::string old(1028, 'o');
    testing_support::WriteCounter(old.data(), 1024, 7);
    ASSERT_EQ(write(fd, old.data(), old.size()), static_cast<ssize_t>(old.size()));
    close(fd);

    {
        TCommonMemory memory(name, 1024);
        EXPECT_EQ(memory.UserCount, 1);
        EXPECT_EQ(memory.ReadText(), "");
    }
    EXPECT_FALSE(ShmExists(name));
}

// In a program started without standard output and error (and that does not
// open them itself, as kyoyu-block does), the block's descriptor still never
// takes their numbers: what the program prints cannot land in the block.
TEST(CommonMemory, TheBlocksDescriptorIsNeverAStandardStream) {
    const std::string name = FreshBlockName();
    const pid_t child = fork();
    if (child == 0) {
        close(STDOUT_FILENO);
        close(STDERR_FILENO);
        bool held = false;
        {
            TCommonMemory memory(name, 1024);
            TCommonMemory again(name, 1024);
            held = again.UserCount == 2 && fcntl(STDOUT_FILENO, F_GETFD) == -1 && fcntl(STDERR_FILENO, F_GETFD) == -1;
        }
        _exit(held ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_FALSE(ShmExists(name));
}
