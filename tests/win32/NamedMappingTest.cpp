// What belongs to the Windows kernel's named objects: the length rule for
// mappings given in whole pages, blocks made by other programs, the text
// mutex (abandoned, held too long by another process or by this one,
// squatted) and failures' reasons. A mutex is re-entrant for the thread
// that owns it, so every case that shows it keeping someone out holds it in
// one process and waits for it in another. The cases of the mutex and of
// the page rule hold on Wine's own objects only: a copy on the Linux block
// has neither (it locks bytes of /dev/shm/NAME, and its length is exact);
// a block another Windows program made is joined as on Windows in both modes.

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>

#include "shared/BlockLayout.h"
#include "shared/CommonMemory.h"
#include "support/BlockMode_wine.h"
#include "support/BlockNames.h"
#include "support/BlockSnapshot.h"
#include "support/BlockTool.h"
#include "support/ChildProcess.h"

using testing_support::BlockCommand;
using testing_support::FreshBlockName;
using testing_support::RunToEnd;
using testing_support::TBlockMode;

namespace {

// A block made by another program, with the kernel's calls alone: no mutex.
struct TForeignBlock {
    HANDLE Mapping;
    TForeignBlock(const std::string& Name, DWORD Length)
        : Mapping(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, Length, Name.c_str())) {}
    ~TForeignBlock() { CloseHandle(Mapping); }
};

std::string TextMutexName(const std::string& Name) { return Name + "/text"; }

// The counter of a live block as another program reads it: without the
// mutex, which the tests below leave to another process.
std::int32_t CounterOf(const std::string& Name, std::int32_t Size) {
    const HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, Name.c_str());
    if (mapping == nullptr) return -1;
    const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    const std::int32_t counter =
        view != nullptr ? shared::ReadCounter(static_cast<const char*>(view), static_cast<std::size_t>(Size)) : -1;
    if (view != nullptr) UnmapViewOfFile(view);
    CloseHandle(mapping);
    return counter;
}

// No mapping of that name is left for anyone to open.
bool MappingGone(const std::string& Name) {
    const HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, Name.c_str());
    if (mapping != nullptr) CloseHandle(mapping);
    return mapping == nullptr;
}

// Another process that owns the block's text mutex until released, or is
// killed with it (the mutex is then abandoned).
struct TMutexOwner {
    testing_support::TChildProcess Process;
    explicit TMutexOwner(const std::string& Name) : Process({KYOYU_TEXT_LOCK_HOLDER_PATH, Name}) {
        EXPECT_EQ(Process.ReadLine(), "held");
    }
    void Release() {
        Process.CloseStdin();
        EXPECT_EQ(Process.Wait(), 0);
    }
    void Kill() {
        Process.Kill(9);
        Process.Wait();
    }
};

}  // namespace

// The kernel gives whole pages (4096 bytes for 1028), and an opener cannot
// learn the length a block was made with: a view is mapped when those pages
// hold the holder's layout.
struct TLengthCase {
    const char* Label;
    DWORD MadeWith;     // the other program's mapping length
    std::int32_t Size;  // our holder's text area
    bool Attaches;
    friend void PrintTo(const TLengthCase& Case, std::ostream* Out) { *Out << Case.Label; }
};

class LengthRule : public testing::TestWithParam<TLengthCase> {};

TEST_P(LengthRule, MapsWhatThePagesHold) {
    const TLengthCase& c = GetParam();
    const std::string name = FreshBlockName();
    TForeignBlock other(name, c.MadeWith);
    ASSERT_NE(other.Mapping, nullptr);
    TCommonMemory memory(name, c.Size);
    EXPECT_EQ(memory.UserCount, c.Attaches ? 1 : 0);
    EXPECT_EQ(memory.Failure().Error, c.Attaches ? platform::TMappingError::None : platform::TMappingError::WrongLength);
    // A look (peek) follows the same rule, in the same words.
    const platform::TResult<void> looked = platform::LookAtMapping(
        name, shared::BlockLength(static_cast<std::size_t>(c.Size)), [](const platform::TReadAt&) { return true; });
    EXPECT_EQ(looked.Error().Error, memory.Failure().Error);
    EXPECT_EQ(looked.Error().Detail, memory.Failure().Detail);
    memory.WriteText("abc");
    EXPECT_EQ(memory.ReadText(), c.Attaches ? "abc" : "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LengthRule,
    testing::Values(TLengthCase{"SameLength", 1028, 1024, true},
                    TLengthCase{"ShorterWithinThePage", 100, 1024, true},
                    TLengthCase{"LongerForeignBlock", 8192, 1024, true},
                    TLengthCase{"WholePageExactly", 1028, 4092, true},
                    TLengthCase{"PastThePage", 1028, 4093, false},
                    TLengthCase{"PastTwoPages", 4097, 8189, false}),
    [](const testing::TestParamInfo<TLengthCase>& Info) { return std::string(Info.param.Label); });

// A holder with a larger --size on a block made for 1024 bytes: its counter
// lies in the pages but past our counter, and our counter in its text area.
TEST(WindowsBlock, LargerHolderCountsPastOurCounter) {
    KYOYU_ONLY_IN_MODE(TBlockMode::WineObjects, "the page rule; the Linux block refuses another length");
    const std::string name = FreshBlockName();
    TCommonMemory ours(name, 1024);
    TCommonMemory larger(name, 2048);
    EXPECT_EQ(ours.UserCount, 1);
    EXPECT_EQ(larger.UserCount, 1);
    const auto raw = testing_support::SnapshotBlock(name, 2052);
    ASSERT_TRUE(raw);
    EXPECT_EQ(shared::ReadCounter(raw->data(), 1024), 1);
    EXPECT_EQ(shared::ReadCounter(raw->data(), 2048), 1);
}

TEST(WindowsBlock, ForeignBlockWithoutMutexIsReadAndWritten) {
    const std::string name = FreshBlockName();
    TForeignBlock other(name, 1028);
    char* view = static_cast<char*>(MapViewOfFile(other.Mapping, FILE_MAP_WRITE, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    std::memcpy(view, "theirs", 7);
    testing_support::WriteCounter(view, 1024, 5);
    {
        TCommonMemory memory(name, 1024);
        EXPECT_EQ(memory.UserCount, 6);
        EXPECT_EQ(memory.ReadText(), "theirs");
        memory.WriteText("ours");
        const auto raw = testing_support::SnapshotBlock(name, 1028);
        ASSERT_TRUE(raw);
        EXPECT_EQ(raw->substr(0, 8), std::string("ours\0\0\0\0", 8));
    }
    EXPECT_EQ(shared::ReadCounter(view, 1024), 5);
    UnmapViewOfFile(view);
}

TEST(WindowsBlock, AbandonedMutexIsTakenAndUsed) {
    KYOYU_ONLY_IN_MODE(TBlockMode::WineObjects, "the Linux block has no mutex (KillTest.sh kills its holders)");
    const std::string name = FreshBlockName();
    TCommonMemory memory(name, 1024);
    TMutexOwner(name).Kill();
    memory.WriteText("after the owner died");
    EXPECT_EQ(memory.ReadText(), "after the owner died");
    TCommonMemory second(name, 1024);
    EXPECT_EQ(second.UserCount, 2);
}

// Each wait is bounded; a mutex held past it acts as a failed call.
TEST(WindowsBlock, MutexHeldTooLongSkipsTheCopyAndTheAttach) {
    KYOYU_ONLY_IN_MODE(TBlockMode::WineObjects, "the Linux block has no mutex; its attach takes other bytes than the text");
    const std::string name = FreshBlockName();
    TCommonMemory memory(name, 1024);
    memory.WriteText("before");
    {
        TMutexOwner owner(name);
        const auto started = std::chrono::steady_clock::now();
        memory.WriteText("while held");
        EXPECT_EQ(memory.ReadText(), "");
        TCommonMemory late(name, 1024);
        EXPECT_EQ(late.UserCount, 0);
        EXPECT_EQ(late.Failure().Error, platform::TMappingError::TimedOut);
        // Bounded, not endless; the bound itself is not what is tested.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
        owner.Release();
    }
    EXPECT_EQ(memory.ReadText(), "before");
}

// The gate is the mutex, taken by every attach and detach. Held by another
// process past the bound, it keeps attaches out; a detach then still adds
// an aligned counter's -1 (an atomic add), leaves an unaligned counter one
// too high rather than race its plain update, and lets go of the block, so
// the last holder's leaving discards it.
class GateHeldElsewhere : public testing::TestWithParam<std::int32_t> {};

TEST_P(GateHeldElsewhere, KeepsAttachesOutAndAnUnalignedCounterAlone) {
    KYOYU_ONLY_IN_MODE(TBlockMode::WineObjects, "the Linux block has no mutex; its gate is a byte of /dev/shm/NAME");
    const std::int32_t size = GetParam();
    const std::string name = FreshBlockName();
    auto keeper = std::make_unique<TCommonMemory>(name, size);
    auto leaver = std::make_unique<TCommonMemory>(name, size);
    ASSERT_EQ(leaver->UserCount, 2);
    TMutexOwner owner(name);
    {
        TCommonMemory late(name, size);
        EXPECT_EQ(late.UserCount, 0);
        EXPECT_EQ(late.Failure().Error, platform::TMappingError::TimedOut);
    }
    leaver.reset();
    EXPECT_EQ(CounterOf(name, size), size % 4 == 0 ? 1 : 2);
    keeper.reset();
    EXPECT_TRUE(MappingGone(name));
    owner.Release();
}

INSTANTIATE_TEST_SUITE_P(Sizes, GateHeldElsewhere, testing::Values(1024, 17),
                         [](const auto& Info) { return testing_support::CounterAlignment(Info.param); });

// The text lock held in this process keeps another process's copies out:
// they act as failed calls after the bound, and nothing they wrote lands.
// Their reason names the lock of the mode: the mutex, or the file's bytes.
TEST(WindowsBlock, TextLockHeldHereKeepsOtherProcessesOut) {
    const std::string name = FreshBlockName();
    TCommonMemory keeper(name, 1024);
    keeper.WriteText("before");
    platform::TMappingHandle handle = platform::OpenMapping(name);
    ASSERT_TRUE(handle);
    handle.ReleaseGate();
    {
        const platform::TTextLock lock = handle.LockText(platform::TLockKind::Exclusive);
        ASSERT_TRUE(lock);
        EXPECT_EQ(RunToEnd(BlockCommand(name, {"write", "while locked"})).ExitCode, 1);
        const auto peek = RunToEnd(BlockCommand(name, {"peek"}));
        EXPECT_EQ(peek.ExitCode, 1);
        EXPECT_EQ(peek.Output, "0\n\n");  // what peek prints when it cannot look
        // Both name what stands in their way, not a missing block.
        const std::string why =
            (testing_support::CurrentBlockMode() == TBlockMode::WineObjects ? "another process kept the mutex " + name + "/text"
                                                                           : "another process kept /dev/shm/" + name + " locked") +
            " for over a second";
        for (const std::vector<std::string>& command : {std::vector<std::string>{"peek"}, {"write", "x"}}) {
            // cmd.exe takes the tool's standard error instead of its output;
            // it looks for the tool in its own folder, not beside the test.
            char test[MAX_PATH] = {};
            GetModuleFileNameA(nullptr, test, MAX_PATH);
            const std::string folder(test, std::string_view(test).find_last_of('\\') + 1);
            std::vector<std::string> line = {"cmd.exe", "/c", folder + KYOYU_BLOCK_PATH, "--name", name};
            line.insert(line.end(), command.begin(), command.end());
            line.insert(line.end(), {"2>&1", ">nul"});
            const auto said = RunToEnd(line);
            EXPECT_NE(said.Output.find(why), std::string::npos) << command.front() << ": " << said.Output;
        }
    }
    EXPECT_EQ(RunToEnd(BlockCommand(name, {"peek"})).Output, "1\nbefore\n");
}

TEST(WindowsBlock, AnotherObjectUnderTheMutexNameRefusesTheBlock) {
    KYOYU_ONLY_IN_MODE(TBlockMode::WineObjects, "the Linux block has no mutex whose name could be taken");
    const std::string name = FreshBlockName();
    const HANDLE squatter = CreateEventA(nullptr, TRUE, FALSE, TextMutexName(name).c_str());
    ASSERT_NE(squatter, nullptr);
    TCommonMemory memory(name, 1024);
    EXPECT_EQ(memory.UserCount, 0);
    EXPECT_EQ(memory.Failure().Error, platform::TMappingError::NotOurs);
    EXPECT_FALSE(testing_support::SnapshotBlock(name, 1028));  // the mapping went with the holder
    CloseHandle(squatter);
}

TEST(WindowsBlock, AnotherObjectUnderTheBlockNameIsNotOurs) {
    const std::string name = FreshBlockName();
    const HANDLE squatter = CreateEventA(nullptr, TRUE, FALSE, name.c_str());
    ASSERT_NE(squatter, nullptr);
    TCommonMemory memory(name, 1024);
    EXPECT_EQ(memory.UserCount, 0);
    EXPECT_EQ(memory.Failure().Error, platform::TMappingError::NotOurs);
    EXPECT_NE(platform::DescribeFailure(memory.Failure()).find("error 6"), std::string::npos)
        << platform::DescribeFailure(memory.Failure());
    CloseHandle(squatter);
}

TEST(WindowsBlock, NoBlockIsEverStale) {
    const std::string name = FreshBlockName();
    EXPECT_EQ(platform::DiscardStaleMapping(name, 1028).Error().Error, platform::TMappingError::NotFound);
    {
        TCommonMemory memory(name, 1024);
        EXPECT_EQ(platform::DiscardStaleMapping(name, 1028).Error().Error, platform::TMappingError::InUse);
        EXPECT_EQ(memory.ReadText(), "");  // left alone
        EXPECT_EQ(memory.UserCount, 1);
    }
    EXPECT_EQ(platform::DiscardStaleMapping(name, 1028).Error().Error, platform::TMappingError::NotFound);
}

// MAX_PATH - 1 bytes for the longest name beside it, "NAME/linux".
TEST(WindowsBlock, LongestNameIsAccepted) {
    const std::string name = FreshBlockName();
    const std::string longest = name + std::string(253 - name.size(), 'n');
    TCommonMemory memory(longest, 1024);
    EXPECT_EQ(memory.UserCount, 1);
    EXPECT_EQ(platform::CheckMappingName(longest + "n").Error().Error, platform::TMappingError::BadName);
}
