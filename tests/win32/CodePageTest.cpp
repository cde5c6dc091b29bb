// Texts are cut in the ANSI code page, which the test session sets to 932
// (Shift-JIS), as on a Japanese Windows: never between a lead byte and its
// trail byte, and half-width katakana are single bytes. No other encoding
// can be chosen for a block.

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "platform/CodePage.h"
#include "shared/BlockLayout.h"
#include "shared/CommonMemory.h"
#include "support/BlockNames.h"
#include "support/BlockSnapshot.h"

namespace {

const std::string kTokyo = "\x93\x8C\x8B\x9E\x93\x73";  // 東京都 in code page 932
const std::string kHalfWidthA = "\xB1";                   // ｱ, one byte

class CodePage932 : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(GetACP(), 932u) << "run under scripts/wine/session.sh (LANG=ja_JP.UTF-8)"; }
};

std::string Times(const std::string& Piece, std::size_t Count) {
    std::string text;
    for (std::size_t i = 0; i < Count; ++i) text += Piece;
    return text;
}

}  // namespace

struct TCutCase {
    const char* Label;
    std::string Text;
    std::size_t Room;
    std::size_t Expected;
    friend void PrintTo(const TCutCase& Case, std::ostream* Out) { *Out << Case.Label; }
};

class CodePageCuts : public CodePage932, public testing::WithParamInterface<TCutCase> {};

TEST_P(CodePageCuts, NeverSplitACharacter) {
    EXPECT_EQ(platform::FitCharacters(GetParam().Text, GetParam().Room), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CodePageCuts,
    testing::Values(
        TCutCase{"FitsWhole", kTokyo, 6, 6},
        TCutCase{"KanjiAtTheEdge", kTokyo, 5, 4},
        TCutCase{"KanjiAfterAnOddStart", "a" + kTokyo, 6, 5},
        // Trail bytes 0x81-0x9F look like lead bytes: only a walk from the
        // start tells that "ャ" (83 83) ends at the room, not inside.
        TCutCase{"TrailBytesThatLookLikeLeads", "a" + Times("\x83\x83", 4), 7, 7},
        TCutCase{"TrailBytesThatLookLikeLeadsOddRoom", "a" + Times("\x83\x83", 4), 6, 5},
        TCutCase{"HalfWidthKatakanaAreSingleBytes", Times(kHalfWidthA, 10), 7, 7},
        TCutCase{"LoneLeadByteAtTheEnd", "ab\x93", 2, 2}),
    [](const testing::TestParamInfo<TCutCase>& Info) { return std::string(Info.param.Label); });

struct TEncodingName {
    const char* Label;
    std::string Name;
    std::string Why;  // empty when the name is taken
    friend void PrintTo(const TEncodingName& Case, std::ostream* Out) { *Out << Case.Label; }
};

class EncodingNames : public CodePage932, public testing::WithParamInterface<TEncodingName> {};

TEST_P(EncodingNames, OnlyTheAnsiCodePageIsTaken) {
    const platform::TResult<void> used = platform::UseBlockEncoding(GetParam().Name, "--encoding");
    EXPECT_EQ(static_cast<bool>(used), GetParam().Why.empty());
    EXPECT_EQ(used.Error().Detail.InUserLanguage(), GetParam().Why);
}

const std::string kOnlyTheAnsiCodePage = "Windows copies use the ANSI code page, here CP932";

INSTANTIATE_TEST_SUITE_P(
    Cases, EncodingNames,
    testing::Values(TEncodingName{"CodePage", "CP932", ""}, TEncodingName{"LowerCase", "cp932", ""},
                    TEncodingName{"WindowsName", "windows-932", ""},
                    TEncodingName{"AnotherCodePage", "CP1252", "bad --encoding 'CP1252': " + kOnlyTheAnsiCodePage},
                    TEncodingName{"Utf8", "UTF-8", "bad --encoding 'UTF-8': " + kOnlyTheAnsiCodePage},
                    TEncodingName{"Empty", "", "bad --encoding '': the name is empty"},
                    // Refused before the page is asked, as on Linux.
                    TEncodingName{"Blank", " ", "bad --encoding ' ': the name contains a blank"},
                    TEncodingName{"TrailingBlank", "CP932 ", "bad --encoding 'CP932 ': the name contains a blank"},
                    TEncodingName{"TrailingComma", "CP932,", "bad --encoding 'CP932,': the name contains a comma"}),
    [](const testing::TestParamInfo<TEncodingName>& Info) { return std::string(Info.param.Label); });

TEST_F(CodePage932, KanjiStraddlingTheLastByteIsLeftOut) {
    const std::string name = testing_support::FreshBlockName();
    TCommonMemory memory(name, 1024);
    memory.WriteText(std::string(1019, 'a') + kTokyo);
    EXPECT_EQ(memory.ReadText(), std::string(1019, 'a'));
    const auto raw = testing_support::SnapshotBlock(name, 1028);
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->substr(1019, 5), std::string(5, '\0'));
}

// A UTF-8 rule would take 0xB1 for continuation bytes and keep 1018 bytes.
TEST_F(CodePage932, HalfWidthKatakanaFillTheArea) {
    const std::string name = testing_support::FreshBlockName();
    TCommonMemory memory(name, 1024);
    const std::string text = std::string(1019, 'a') + Times(kHalfWidthA, 2);
    memory.WriteText(text);
    EXPECT_EQ(memory.ReadText(), text.substr(0, 1020));
}
