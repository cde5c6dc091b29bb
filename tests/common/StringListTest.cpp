/*
 * Checks how a string list joins its lines into one text, and how its duplicates setting treats a
 * repeated line.
 */
#include <gtest/gtest.h>

#include "classes/StringList.h"

using classes::TDuplicates;
using classes::TStringList;

TEST(StringList, TextHasEveryLineFollowedByCrLf) {
    TStringList list;
    EXPECT_EQ(list.Text(), "");
    list.Add("東京都");
    // An empty line still counts and adds a bare CR LF, hence two pairs in a row in the text.
    list.Add("");
    list.Add("b");
    EXPECT_EQ(list.Count(), 3u);
    EXPECT_EQ(list[0], "東京都");
    EXPECT_EQ(list.Text(), "東京都\r\n\r\nb\r\n");
    list.Clear();
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_EQ(list.Text(), "");
}

TEST(StringList, DuplicatesSettingDecidesAboutEqualLines) {
    TStringList accepting;
    accepting.Duplicates = TDuplicates::dupAccept;
    TStringList ignoring;
    ignoring.Duplicates = TDuplicates::dupIgnore;
    for (TStringList* list : {&accepting, &ignoring}) {
        list->Add("same");
        // Only this repeat tells the settings apart: the accepting list grows to 2, the ignoring
        // one stays at 1.
        list->Add("same");
    }
    EXPECT_EQ(accepting.Count(), 2u);
    EXPECT_EQ(ignoring.Count(), 1u);
}
