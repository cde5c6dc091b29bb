#pragma once
// kyoyu-block's usage errors that both systems' copies refuse alike, with
// status 2 and the first line they say on standard error (after
// "kyoyu-block: "): the Linux suite compares both, the Windows one the
// status (what a Windows copy says is the messages test's).

#include <ostream>
#include <string>
#include <vector>

namespace testing_support {

struct TUsageError {
    const char* Label;
    std::vector<std::string> Arguments;
    std::string Complaint;  // the first line on stderr
    std::vector<std::string> Environment = {};  // NAME=VALUE
    friend void PrintTo(const TUsageError& Case, std::ostream* Out) { *Out << Case.Label; }
};

inline const std::string kTooLongName(256, 'n');

inline const std::vector<TUsageError> kNameUsageErrors = {
    TUsageError{"Empty", {"--name", "", "count"}, "bad --name: the name is empty"},
    TUsageError{"Slash", {"--name", "/", "count"}, "bad --name: the name contains '/'"},
    TUsageError{"SlashInside", {"--name", "a/b", "count"}, "bad --name: the name contains '/'"},
    TUsageError{"TooLong", {"--name", kTooLongName, "count"}, "bad --name: the name is longer than 255 bytes"},
};

inline const std::vector<TUsageError> kSizeUsageErrors = {
    TUsageError{"Zero", {"--size", "0", "count"}, "bad --size '0': a whole number from 16 to 1073741824 is needed"},
    TUsageError{"NoRoomForText", {"--size", "4", "count"}, "bad --size '4': a whole number from 16 to 1073741824 is needed"},
    TUsageError{"JustBelow", {"--size=15", "count"}, "bad --size '15': a whole number from 16 to 1073741824 is needed"},
    TUsageError{"OverOneGiB", {"--size", "1073741825", "count"},
                "bad --size '1073741825': a whole number from 16 to 1073741824 is needed"},
};

inline const std::vector<TUsageError> kCommandUsageErrors = {
    TUsageError{"None", {}, "no command given"},
    TUsageError{"Unknown", {"shout"}, "unknown command 'shout'"},
    TUsageError{"WriteWithoutText", {"write"}, "write takes TEXT"},
    TUsageError{"DiscardWithText", {"discard", "x"}, "bad block 'x': NAME:LENGTH is needed"},
    TUsageError{"DumpOfTwoBlocks", {"dump", "a:16", "b:16"}, "dump takes [NAME:LENGTH]"},
    TUsageError{"CountWithABlock", {"count", "a:16"}, "count takes no arguments"},
    TUsageError{"UnknownOption", {"--fast", "count"}, "unknown option --fast"},
    TUsageError{"NameWithoutValue", {"count", "--name"}, "--name needs a value"},
    TUsageError{"HelpWithValue", {"--help=x"}, "--help takes no value"},
    TUsageError{"VersionWithValue", {"--version=1", "count"}, "--version takes no value"},
};

}  // namespace testing_support
