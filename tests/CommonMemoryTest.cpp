// The holder's rules for texts, the counter and failures, within one process.
// Each TCommonMemory opens its own descriptor, so two holders in one process
// lock against each other as two processes would.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>

#include "shared/BlockLayout.h"
#include "shared/CommonMemory.h"
#include "support/BlockNames.h"

using testing_support::FreshBlockName;
using testing_support::ShmExists;

namespace {

// The raw bytes of a live block, as another program would see them.
std::string RawBlock(const std::string& name, std::int32_t size) {
    // Without a live block this is an empty string, so check the size before reading the counter
    // out of the result.
    return platform::SnapshotMapping(name, shared::BlockLength(static_cast<std::size_t>(size))).value_or(std::string());
}

// Each mapping has its own line in /proc/self/maps, so the matching lines are the views this
// process holds. The match is by substring: a longer name that starts with this one would be
// counted as well.
int MappingsOf(const std::string& name) {
    std::ifstream maps("/proc/self/maps");
    int count = 0;
    for (std::string line; std::getline(maps, line);)
        if (line.find("/dev/shm/" + name) != std::string::npos) ++count;
    return count;
}

}  // namespace

TEST(CommonMemory, ArrivalNumbersFollowAttachesAndDetaches) {
    const std::string name = FreshBlockName();
    // Held by pointer so that it can be destroyed while the second holder lives. The counter goes
    // 1, 2, back to 1, then 2 again, so the second and third holders both carry the number 2: it
    // is the count on arrival, not a unique id.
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
    const char* label;
    std::int32_t size;
    std::string before;   // written first, to show what a later write leaves
    std::string written;
    std::string expectedText;
    std::string expectedArea;  // the start of the text area afterwards
    friend void PrintTo(const TTextCase& text, std::ostream* out) { *out << text.label; }
};

class TextRules : public testing::TestWithParam<TTextCase> {};

// The text is written through one holder and read through the other, which shows that it went into
// the shared block. The two holders are also why the counter must be 2 at the end.
TEST_P(TextRules, StoresCutsAndTerminates) {
    const TTextCase& c = GetParam();
    const std::string name = FreshBlockName();
    TCommonMemory memory(name, c.size);
    TCommonMemory reader(name, c.size);
    if (!c.before.empty()) memory.WriteText(c.before);
    memory.WriteText(c.written);
    EXPECT_EQ(reader.ReadText(), c.expectedText);
    const std::string raw = RawBlock(name, c.size);
    // An ASSERT, because ReadCounter below reads past the text area and would run off the end of a
    // shorter string.
    ASSERT_EQ(raw.size(), shared::BlockLength(static_cast<std::size_t>(c.size)));
    // Only as many bytes as the case lists are compared, so a case says nothing about the rest of
    // the area.
    EXPECT_EQ(raw.substr(0, c.expectedArea.size()), c.expectedArea);
    EXPECT_EQ(shared::ReadCounter(raw.data(), static_cast<std::size_t>(c.size)), 2);  // counter untouched
}

// 1020 is 1024 less the four zero bytes that end a text, the longest that is stored whole; the
// next constant is one byte longer.
const std::string kFits(1020, 'x');
const std::string kOneOver(1021, 'y');
// "あ" is three bytes: at 1019 bytes of 'z' it would straddle the cut at 1020.
const std::string kStraddling = std::string(1019, 'z') + "\xE3\x81\x82";

// In ShorterAfterLonger, "abc" and its four zeros cover 7 bytes, more than the 6 of "sixsix", so
// nothing of the old text shows. In CutNeverSplitsUtf8 the cut moves back from 1020 to 1019 and
// drops the whole character, leaving 1024 - 1019 = 5 zeros. An area of 3 cannot even hold the four
// zeros and stays empty. Strings with zeros inside need their length given, or they would end at
// the first one.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextRules,
    testing::Values(
        TTextCase{"Empty", 1024, "abc", "", "", std::string(4, '\0')},
        TTextCase{"ShorterAfterLonger", 1024, "sixsix", "abc", "abc", std::string("abc\0\0\0\0", 7)},
        TTextCase{"SizeMinusFourStoredWhole", 1024, "", kFits, kFits, kFits + std::string(4, '\0')},
        TTextCase{"SizeMinusThreeLosesLastByte", 1024, "", kOneOver, kOneOver.substr(0, 1020),
                  kOneOver.substr(0, 1020) + std::string(4, '\0')},
        TTextCase{"CutNeverSplitsUtf8", 1024, "", kStraddling, std::string(1019, 'z'),
                  std::string(1019, 'z') + std::string(5, '\0')},
        TTextCase{"AreaTooSmallForAnyText", 3, "", "abc", "", std::string(3, '\0')}),
    [](const testing::TestParamInfo<TTextCase>& param) { return std::string(param.param.label); });

TEST(CommonMemory, WriteLinesStoresEachLineWithCrLf) {
    const std::string name = FreshBlockName();
    TCommonMemory memory(name, 1024);
    memory.Lines.Add("a");
    memory.Lines.Add("a");  // equal lines are kept
    memory.WriteLines();
    // Two lines of three bytes each and the four closing zeros make the 10 bytes compared.
    EXPECT_EQ(RawBlock(name, 1024).substr(0, 10), std::string("a\r\na\r\n\0\0\0\0", 10));
    EXPECT_EQ(memory.ReadText(), "a\r\na\r\n");
}

TEST(CommonMemory, ClearZeroesTheAreaAndKeepsTheCounter) {
    const std::string name = FreshBlockName();
    TCommonMemory memory(name, 16);
    TCommonMemory other(name, 16);
    memory.Lines.Add("line");
    // Twelve bytes are the longest text for a size of 16, so Clear has every text byte to wipe.
    // The counter lies right behind the area, at offset 16, and must still show the two holders.
    memory.WriteText(std::string(12, 'q'));
    memory.Clear();
    EXPECT_EQ(memory.Lines.Count(), 0u);
    const std::string raw = RawBlock(name, 16);
    EXPECT_EQ(raw.substr(0, 16), std::string(16, '\0'));
    EXPECT_EQ(shared::ReadCounter(raw.data(), 16), 2);
    memory.WriteLines();  // the cleared list writes the empty text
    EXPECT_EQ(other.ReadText(), "");
}

TEST(CommonMemory, LastCleanDetachLeavesNothingBehind) {
    const std::string name = FreshBlockName();
    {
        TCommonMemory memory(name, 1024);
        memory.WriteText("left over?");
        EXPECT_TRUE(ShmExists(name));
    }
    EXPECT_FALSE(ShmExists(name));
    // Attaching under the same name has to make a new block: number 1 and no text, with nothing
    // carried over from the holder that left.
    TCommonMemory next(name, 1024);
    EXPECT_EQ(next.UserCount, 1);
    EXPECT_EQ(next.ReadText(), "");
}

TEST(CommonMemory, DestroyingAHolderThatIsNotLastReleasesItsViewAndHandle) {
    const std::string name = FreshBlockName();
    TCommonMemory stays(name, 1024);
    {
        TCommonMemory leaves(name, 1024);
        // Each holder maps the object for itself, even within one process. The inner scope then
        // ends, and only the view of the remaining holder may be left.
        EXPECT_EQ(MappingsOf(name), 2);
    }
    EXPECT_EQ(MappingsOf(name), 1);
    EXPECT_TRUE(ShmExists(name));
    stays.WriteText("still here");
    EXPECT_EQ(stays.ReadText(), "still here");
}

class RefusedNames : public testing::TestWithParam<std::string> {};

// A UserCount of 0 marks a holder without a block. Its methods may still be called: reading gives
// the empty text, and the last two calls have no result to check, so the test is that they return.
TEST_P(RefusedNames, LeaveTheHolderUnattached) {
    TCommonMemory memory(GetParam(), 1024);
    EXPECT_EQ(memory.UserCount, 0);
    memory.WriteText("nowhere");
    EXPECT_EQ(memory.ReadText(), "");
    memory.Clear();
    memory.WriteLines();
}

// The names hold slashes and a zero byte and cannot serve as labels, so the label is picked by
// position. The order here must match the values below, and a new value needs a label, or the
// index runs past the array.
std::string RefusedNameLabel(const testing::TestParamInfo<std::string>& name) {
    static const char* const labels[] = {"Empty", "Slash", "SlashInside", "LeadingSlash", "TooLong", "NulInside"};
    return labels[name.index];
}

// The explicit length of 10 keeps the zero byte and what follows it; as a plain literal the name
// would end at "nul" and be accepted.
INSTANTIATE_TEST_SUITE_P(Cases, RefusedNames,
                         testing::Values("", "/", "a/b", "/leading", std::string(256, 'n'),
                                         std::string("nul\0inside", 10)),
                         RefusedNameLabel);

TEST(CommonMemory, LongestPosixNameIsAccepted) {
    const std::string name = FreshBlockName();
    // The fresh name is kept as a prefix, so the result stays unique, and is padded to exactly 255
    // bytes; RefusedNames has the 256-byte one.
    const std::string longest = name + std::string(255 - name.size(), 'n');
    TCommonMemory memory(longest, 1024);
    EXPECT_EQ(memory.UserCount, 1);
}

TEST(CommonMemory, NegativeSizeLeavesTheHolderUnattached) {
    const std::string name = FreshBlockName();
    TCommonMemory memory(name, -1);
    EXPECT_EQ(memory.UserCount, 0);
    EXPECT_FALSE(ShmExists(name));
}

TEST(CommonMemory, CreatedBlockIsPrivateWhateverTheUmask) {
    const std::string name = FreshBlockName();
    // A umask of 0 takes nothing away from the requested mode, so a request wider than 0600 would
    // show in the stat below. The umask belongs to the whole process, so it is put back right
    // after the attach.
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
    // The object is 1024 + 4 bytes long and its counter claims seven holders. Counting on from
    // there would give the new holder number 8, and its detach would go back to 7 and leave the
    // object behind; the checks for 1 and for a removed object rule out both.
    shared::WriteCounter(old.data(), 1024, 7);
    ASSERT_EQ(write(fd, old.data(), old.size()), static_cast<ssize_t>(old.size()));
    // The descriptor is closed so that nothing in this process still has the object open when the
    // holder attaches.
    close(fd);

    {
        TCommonMemory memory(name, 1024);
        EXPECT_EQ(memory.UserCount, 1);
        EXPECT_EQ(memory.ReadText(), "");
    }
    EXPECT_FALSE(ShmExists(name));
}
