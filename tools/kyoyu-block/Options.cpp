/*
 * Drives option lookup, parsing and the help from one table, so that the spelling, the check and
 * the description of an option can't drift apart. FindOption matches an argument to an entry,
 * whose last function checks the value and stores it in a TGiven, or hands back a usage error.
 * Help walks the same table after the one in Commands.cpp, and the bounds it prints are the
 * constants the error texts use.
 */
#include "Options.h"

#include "Commands.h"
#include "Limits.h"
#include "Values.h"
#include "platform/CodePage.h"
#include "platform/Messages.h"
#include "platform/NamedMapping.h"
#include "shared/BlockLayout.h"
#include "shared/BlockName.h"

namespace tools {

using platform::Filled;
using platform::Translated;

namespace {

// Quotes the value as typed, since it may not be a number. The bounds are std::size_t so that one
// text serves both --size and --length.
std::string WholeNumberFrom(const char* Option, const std::string& Value, std::size_t Least, std::size_t Most) {
    return Filled(Translated("bad %1 '%2': a whole number from %3 to %4 is needed"),
                  {Option, Value, std::to_string(Least), std::to_string(Most)});
}

// The commands an option goes with as the help lists them, in the user's
// language, before what the option does.
std::string Listed(const std::vector<std::string_view>& Commands) {
    std::string listed;
    // {"peek", "watch"} becomes "peek, watch: ". The joining goes through the catalogue, and an
    // empty list gives no prefix at all, not a lone colon.
    for (const std::string_view command : Commands)
        listed = listed.empty() ? std::string(command) : Filled(Translated("%1, %2"), {listed, command});
    return listed.empty() ? listed : listed + ": ";
}

// The order here is the order of the help. A null value name marks an option without a value, and
// an empty command list one that isn't tied to particular commands. Each description is a
// function, so it is translated when the help is printed and not during static initialization,
// before main has run.
const TOption kOptions[] = {
    {"--name", nullptr, "NAME", {},
     [] { return Filled(Translated("the block's name (default %1)"), {shared::kBlockName}); },
     [](TGiven& Given, const std::string& Value) -> TOutcome<> {
         const platform::TResult<void> named = platform::CheckMappingName(Value);
         if (!named) return UsageError(Filled(Translated("bad --name: %1"), {platform::TranslatedFailure(named.Error())}));
         Given.Options.Name = Value;
         // Options.Name starts out as the default, so only this flag can tell a --name that
         // repeats the default from no --name at all.
         Given.Name = true;
         return {};
     }},
    {"--size", nullptr, "N", {},
     [] {
         return Filled(Translated("the text area's size in bytes, %1 to %2\n"
                                  "(default %3)"),
                       {std::to_string(kMinSize), std::to_string(kMaxSize), std::to_string(shared::kBlockSize)});
     },
     [](TGiven& Given, const std::string& Value) -> TOutcome<> {
         const auto size = ParseSize(Value);
         if (!size) return UsageError(WholeNumberFrom("--size", Value, kMinSize, kMaxSize));
         Given.Options.Size = *size;
         Given.Size = true;
         return {};
     }},
    {"--encoding", nullptr, "NAME", {},
     [] {
         return Filled(Translated("the encoding of the block's texts, as iconv names it\n"
                                  "(default %1's, else UTF-8; on Windows the ANSI\n"
                                  "code page, the only one taken)"),
                       {platform::kEncodingVariable});
     },
     [](TGiven& Given, const std::string& Value) -> TOutcome<> {
         Given.Encoding = Value;
         return {};
     }},
    {"--labelled", nullptr, nullptr, {"peek"},
     [] { return std::string(Translated("one line, counter=N text=\"...\"")); },
     [](TGiven& Given, const std::string&) -> TOutcome<> {
         Given.Options.Labelled = true;
         return {};
     }},
    {"--interval", nullptr, "S", {"watch"},
     [] {
         return Filled(Translated("seconds between looks, %1 to %2 (default %3)"),
                       {Seconds(kMinInterval), Seconds(kMaxInterval), Seconds(kDefaultInterval)});
     },
     [](TGiven& Given, const std::string& Value) -> TOutcome<> {
         const auto interval = ParseInterval(Value);
         if (!interval)
             return UsageError(
                 Filled(Translated("bad --interval '%1': seconds from %2 to %3, with at most three decimals, are needed"),
                        {Value, Seconds(kMinInterval), Seconds(kMaxInterval)}));
         // Kept in milliseconds though given in seconds: with at most three decimals, an accepted
         // value is a whole number of them, as 0.25 is 250.
         Given.Options.Interval = *interval;
         return {};
     }},
    {"--length", nullptr, "N", {"peek", "watch", "dump", "discard"},
     [] {
         return Filled(Translated("the whole block's length, N bytes\n"
                                  "(%1 to %2), as bridge's LENGTH, instead of\n"
                                  "--size N-%3; watch then follows any program's block as hex"),
                       {std::to_string(kMinLength), std::to_string(kMaxLength), std::to_string(shared::kCounterBytes)});
     },
     [](TGiven& Given, const std::string& Value) -> TOutcome<> {
         const auto length = ParseLength(Value);
         if (!length) return UsageError(WholeNumberFrom("--length", Value, kMinLength, kMaxLength));
         // Kept apart from Size, as an optional that needs no flag beside it: Dump words its
         // length mismatch by whether this is set.
         Given.Options.Length = *length;
         return {};
     }},
    {"--help", "-h", nullptr, {},
     [] { return std::string(Translated("print this help and exit")); },
     [](TGiven& Given, const std::string&) -> TOutcome<> {
         // Set before printing, so it holds even when the output fails; that failure is then the
         // outcome returned.
         Given.Done = true;
         return Print(Help());
     }},
    {"--version", nullptr, nullptr, {},
     [] { return std::string(Translated("print the version and exit")); },
     [](TGiven& Given, const std::string&) -> TOutcome<> {
         Given.Done = true;
         return PrintLine(std::string(kProgram) + " " + KYOYU_VERSION);
     }},
};

}  // namespace

const TOption* FindOption(const std::string& Argument) {
    const std::size_t equals = Argument.find('=');
    // "--size=64" is looked up as "--size". Without '=', equals is npos and substr takes the whole
    // argument. The short form is compared only then, so "-h=1" finds nothing.
    const std::string name = Argument.substr(0, equals);
    for (const TOption& option : kOptions)
        if (name == option.Long || (equals == std::string::npos && option.Short != nullptr && name == option.Short))
            return &option;
    // Names match in full only: an abbreviation such as "--len" ends here, as does a bare "--".
    return nullptr;
}

// Like Listed but untranslated and without the closing colon: "peek, watch".
std::string Shown(const std::vector<std::string_view>& Commands) {
    std::string shown;
    for (const std::string_view command : Commands) shown += std::string(shown.empty() ? "" : ", ") + std::string(command);
    return shown;
}

std::string Help() {
    std::string text = Translated(
        "usage: kyoyu-block [--name NAME] [--size N] [--encoding NAME]\n"
        "                   COMMAND [ARGUMENT...]\n"
        "       kyoyu-block --help | --version\n"
        "\n"
        "Take part in a named shared memory block next to the kyoyu windows.\n"
        "\n"
        "Commands:\n");
    // A command or an option in a column of its own, what it does beside
    // it, and that text's further lines under its first; a head too wide for
    // its column has a line of its own, so that every line fits 80 columns.
    const auto add = [&](std::string Head, const std::string& Summary) {
        // "--encoding NAME" has 15 characters and is padded; "bridge NAME:LENGTH..." has 21 and
        // goes on its own line. Clearing Head lets the resize below turn it into a blank column.
        if (Head.size() >= 17) {
            text += "  " + Head + "\n";
            Head.clear();
        }
        Head.resize(17, ' ');
        std::size_t from = 0;
        // Prints each line that ends in a newline; the rest, or a summary of a single line, is
        // left to the append after the loop. From the second line on, Head is blanks.
        for (std::size_t end; (end = Summary.find('\n', from)) != std::string::npos; from = end + 1) {
            text += "  " + Head + Summary.substr(from, end - from) + "\n";
            Head.assign(17, ' ');
        }
        text += "  " + Head + Summary.substr(from) + "\n";
    };
    // A command without arguments has "" there, not null, as the pointer is read; the test saves a
    // trailing space.
    for (const TCommand& command : Commands())
        add(std::string(command.Name) + (*command.Arguments ? " " : "") + command.Arguments, Translated(command.Summary));
    text += "\n";
    text += Translated("Options:");
    text += "\n";
    for (const TOption& option : kOptions) {
        std::string head = option.Short != nullptr ? std::string(option.Short) + ", " : "";
        head += option.Long;
        if (option.Value != nullptr) head.append(" ").append(option.Value);
        add(head, Listed(option.Commands) + option.Help());
    }
    text += "\n";
    text += Translated(
        "hold and bridge do not read a terminal: there only a request to stop\n"
        "(Ctrl+C, kill) ends them.\n");
    text += "\n";
    text += Translated(
        "Exit status: 0 success; 1 the block could not be attached, the command failed,\n"
        "or the output could not be written; 2 bad arguments.\n");
    return text;
}

}  // namespace tools
