// kyoyu-block watch and peek --labelled between real processes: the lines a
// script parses, every change seen in order, a block that comes and goes,
// another program's bytes, and the ways watch ends. Each step waits for the
// line it expects, never for a time.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/BlockNames.h"
#include "support/BlockTool.h"
#include "support/ChildProcess.h"

using testing_support::BlockCommand;
using testing_support::FreshBlockName;
using testing_support::RunToEnd;
using testing_support::ShmPath;
using testing_support::TChildProcess;
using testing_support::THolder;

namespace {

// A watch of Name looking every 10 ms, with Options before the command.
TChildProcess StartWatch(const std::string& Name, std::vector<std::string> Options = {}) {
    Options.insert(Options.end(), {"watch", "--interval", "0.01"});
    return TChildProcess(BlockCommand(Name, Options));
}

// A watch line without its time, which must be UTC to the millisecond.
std::string WithoutTime(const std::string& Line) {
    static const std::regex time(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z )");
    std::smatch found;
    if (!std::regex_search(Line, found, time, std::regex_constants::match_continuous)) return "no time: " + Line;
    return found.suffix();
}

std::string NextState(TChildProcess& Watch) { return WithoutTime(Watch.ReadLine()); }

void Write(const std::string& Name, const std::string& Text) {
    ASSERT_EQ(RunToEnd(BlockCommand(Name, {"write", Text})).ExitCode, 0);
}

// Another program's object of Bytes, as /dev/shm/NAME; its descriptor.
int MakeForeign(const std::string& Name, const std::string& Bytes) {
    const int fd = open(ShmPath(Name).c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
    if (fd >= 0 && pwrite(fd, Bytes.data(), Bytes.size(), 0) != static_cast<ssize_t>(Bytes.size())) return -1;
    return fd;
}

}  // namespace

// --- The labelled form --------------------------------------------------------

struct TLabelledText {
    const char* Label;
    std::string Text;     // as written
    std::string Labelled;  // as peek --labelled and watch show it
    friend void PrintTo(const TLabelledText& Case, std::ostream* Out) { *Out << Case.Label; }
};

class LabelledTexts : public testing::TestWithParam<TLabelledText> {};

TEST_P(LabelledTexts, AreOneLineThatPeekAndWatchShowAlike) {
    const std::string name = FreshBlockName();
    THolder holder(name);
    Write(name, GetParam().Text);
    const std::string expected = "counter=1 text=\"" + GetParam().Labelled + "\"";
    const testing_support::TRunResult peek = RunToEnd(BlockCommand(name, {"--labelled", "peek"}));
    EXPECT_EQ(peek.ExitCode, 0);
    EXPECT_EQ(peek.Output, expected + "\n");
    TChildProcess watch = StartWatch(name);
    EXPECT_EQ(NextState(watch), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, LabelledTexts,
    testing::Values(TLabelledText{"Empty", "", ""}, TLabelledText{"Plain", "abc def", "abc def"},
                    TLabelledText{"QuotesAndBackslashes", "say \"a\\b\"", "say \\\"a\\\\b\\\""},
                    TLabelledText{"LineEnds", "one\r\ntwo\n", "one\\r\\ntwo\\n"},
                    TLabelledText{"OtherControlBytes", "\t\x01\x1b[0m\x7f", "\\t\\x01\\x1b[0m\\x7f"},
                    // Characters of the user's encoding pass as they are.
                    TLabelledText{"Characters", "大阪府 é", "大阪府 é"},
                    // Looks like a second field, but is inside the quotes.
                    TLabelledText{"LooksLikeALabel", "\" counter=9", "\\\" counter=9"}),
    [](const testing::TestParamInfo<TLabelledText>& Info) { return std::string(Info.param.Label); });

// The old form stays the default, which scripts of today read with head and
// tail; the labelled one prints nothing for no block, which stderr names.
TEST(BlockWatch, PeekKeepsItsBareFormAndLabelsOnlyWhenAsked) {
    const std::string name = FreshBlockName();
    {
        THolder holder(name);
        Write(name, "x");
        EXPECT_EQ(RunToEnd(BlockCommand(name, {"peek"})).Output, "1\nx\n");
    }
    const testing_support::TRunResult none = RunToEnd(BlockCommand(name, {"peek", "--labelled"}));
    EXPECT_EQ(none.ExitCode, 1);
    EXPECT_EQ(none.Output, "");
}

// --- Following a block ------------------------------------------------------

// Each change comes slower than the looks: every one is a line, in order.
// A write counts itself in and out (counter 2 while it holds), so the
// lines of counter 1 are exactly the texts written.
TEST(BlockWatch, SeesEveryChangeInOrder) {
    const std::string name = FreshBlockName();
    THolder holder(name);
    TChildProcess watch = StartWatch(name);
    EXPECT_EQ(NextState(watch), "counter=1 text=\"\"");
    for (int i = 1; i <= 8; ++i) {
        const std::string text = "change " + std::to_string(i);
        Write(name, text);
        const std::string settled = "counter=1 text=\"" + text + "\"";
        for (std::string state = NextState(watch); state != settled; state = NextState(watch))
            ASSERT_TRUE(state.starts_with("counter=2 text=")) << state;
    }
    {
        THolder second(name);
        EXPECT_EQ(NextState(watch), "counter=2 text=\"change 8\"");
    }
    EXPECT_EQ(NextState(watch), "counter=1 text=\"change 8\"");
    watch.Kill(SIGTERM);
    EXPECT_EQ(watch.Wait(), 0);
    // Watching is no holding.
    EXPECT_EQ(RunToEnd(BlockCommand(name, {"count"})).Output, "2\n");
}

// Started before any block, watch says so, and follows each block that comes
// under the name, a fresh one zeroed.
TEST(BlockWatch, FollowsABlockThatComesAndGoes) {
    const std::string name = FreshBlockName();
    TChildProcess watch = StartWatch(name);
    EXPECT_EQ(NextState(watch), "gone");
    for (int round = 0; round < 3; ++round) {
        {
            THolder holder(name);
            // A look may meet the first holder's attach after it joined the
            // block it made and before it raised the counter: a live block
            // of counter 0, as peek would print it then.
            std::string arrived = NextState(watch);
            if (arrived == "counter=0 text=\"\"") arrived = NextState(watch);
            EXPECT_EQ(arrived, "counter=1 text=\"\"");
            Write(name, "round " + std::to_string(round));
            for (std::string state = NextState(watch); state != "counter=1 text=\"round " + std::to_string(round) + "\"";
                 state = NextState(watch))
                ASSERT_TRUE(state.starts_with("counter=2 ")) << state;
        }
        // A look may meet the last holder's detach after it lowered the
        // counter and before it let go of the block, and then its leave
        // after it let go of its place and before it removed the name: a
        // whole block that nobody holds, as peek says then.
        std::string state = NextState(watch);
        if (state.starts_with("counter=0 ")) state = NextState(watch);
        if (state == "unheld") state = NextState(watch);
        EXPECT_EQ(state, "gone");
    }
    watch.Kill(SIGINT);
    EXPECT_EQ(watch.Wait(), 0);
}

// A block of another size under the name is not ours to read as text.
TEST(BlockWatch, SaysWhyABlockOfAnotherSizeCannotBeRead) {
    const std::string name = FreshBlockName();
    THolder holder(name, {"--size", "2048"});
    TChildProcess watch = StartWatch(name);
    EXPECT_EQ(NextState(watch), "unreadable why=\"" + ShmPath(name) +
                                    " is 2052 bytes, not 1028: held by holders of another size\"");
}

// Any program's object, as hex: the bytes that are not zero, then only what
// changed, as runs of OFFSET:HEX; one byte changed at a time, so that no
// look sees half a change.
TEST(BlockWatch, ShowsAnyProgramsBytesAsTheRunsThatChanged) {
    const std::string name = FreshBlockName();
    const int fd = MakeForeign(name, std::string("\x01\x02\0\0\0telemetry", 14));
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 40), 0);
    TChildProcess watch = StartWatch(name, {"--length", "40"});
    EXPECT_EQ(NextState(watch), "length=40 changed=00000000:0102,00000005:74656c656d65747279");
    const struct {
        off_t Offset;
        char Byte;
        const char* State;
    } kSteps[] = {{39, '\xff', "length=40 changed=00000027:ff"},
                  {0, '\0', "length=40 changed=00000000:00"},
                  {16, 'z', "length=40 changed=00000010:7a"},
                  {39, '\0', "length=40 changed=00000027:00"}};
    for (const auto& step : kSteps) {
        ASSERT_EQ(pwrite(fd, &step.Byte, 1, step.Offset), 1);
        EXPECT_EQ(NextState(watch), step.State);
    }
    // Grown, it is shown afresh: from zero bytes, up to --length.
    ASSERT_EQ(ftruncate(fd, 4096), 0);
    EXPECT_EQ(NextState(watch), "length=4096 changed=00000001:02,00000005:74656c656d65747279,00000010:7a");
    close(fd);
    unlink(ShmPath(name).c_str());
    EXPECT_EQ(NextState(watch), "gone");
}

// A bridged block stays when its bridge lets go, for the readers that mapped
// it: watch says that nobody holds it then, as text and as bytes, and
// follows the next bridge's session.
TEST(BlockWatch, SaysWhenNobodyHoldsABridgedBlock) {
    const std::string name = FreshBlockName();
    std::optional<TChildProcess> bridge;
    bridge.emplace(std::vector<std::string>{KYOYU_BLOCK_PATH, "bridge", name + ":64"});
    ASSERT_EQ(bridge->ReadLine(), "ready");
    TChildProcess text = StartWatch(name, {"--size", "60"});
    TChildProcess bytes = StartWatch(name, {"--length", "64"});
    // The two watches' next lines.
    const auto next = [&] { return NextState(text) + " | " + NextState(bytes); };
    const std::string held = "counter=0 text=\"\" | length=64 changed=";
    const std::string unheld = "unheld | unheld length=64 changed=";
    EXPECT_EQ(next(), held);
    for (int session = 0; session < 2; ++session) {
        if (session > 0) {
            bridge.emplace(std::vector<std::string>{KYOYU_BLOCK_PATH, "bridge", name + ":64"});
            ASSERT_EQ(bridge->ReadLine(), "ready");
            EXPECT_EQ(next(), held);
        }
        bridge->CloseStdin();
        ASSERT_EQ(bridge->Wait(), 0);
        EXPECT_EQ(next(), unheld);
    }
    EXPECT_EQ(RunToEnd(BlockCommand(name, {"--size", "60", "discard"})).ExitCode, 0);
    EXPECT_EQ(next(), "gone | gone");
}

// --- How it ends --------------------------------------------------------------

// The reader of its output goes away while it watches: the next line it
// prints fails, and it ends as every command does on a closed output. The
// changes are made until it has ended, at most 1000.
TEST(BlockWatch, EndsWhenItsOutputCloses) {
    const std::string name = FreshBlockName();
    THolder holder(name);
    // The shell prints watch's stderr and status once head has taken its
    // first line and gone.
    TChildProcess pipeline({"/bin/sh", "-c",
                            "exec 3>&1; { '" KYOYU_BLOCK_PATH "' --name '" + name +
                                "' watch --interval 0.01 2>&3; echo \"status $?\" >&3; } | head -n 1 >/dev/null"});
    std::atomic<bool> ended = false;
    std::thread changes([&] {
        for (int i = 0; i < 1000 && !ended; ++i) RunToEnd(BlockCommand(name, {"write", std::to_string(i)}));
    });
    const std::string complaint = pipeline.ReadLine();
    const std::string status = pipeline.ReadLine();
    ended = true;
    changes.join();
    EXPECT_EQ(complaint, "kyoyu-block: cannot write output: Broken pipe");
    EXPECT_EQ(status, "status 1");
    EXPECT_EQ(RunToEnd(BlockCommand(name, {"count"})).Output, "2\n");
}
