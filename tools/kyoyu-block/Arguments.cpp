#include "Arguments.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "Commands.h"
#include "Values.h"
#include "platform/CodePage.h"
#include "platform/Messages.h"
#include "platform/NamedMapping.h"

namespace tools {

using platform::Filled;
using platform::Translated;

std::size_t BlockLength(const TOptions& Options) {
    return Options.Length ? *Options.Length : shared::BlockLength(static_cast<std::size_t>(Options.Size));
}

std::size_t TextSize(const TOptions& Options) { return BlockLength(Options) - shared::kCounterBytes; }

namespace {

std::string WholeNumberFrom(const char* Option, const std::string& Value, std::size_t Least, std::size_t Most) {
    return Filled(Translated("bad %1 '%2': a whole number from %3 to %4 is needed"),
                  {Option, Value, std::to_string(Least), std::to_string(Most)});
}

// --- The options ----------------------------------------------------------

// What the options have given so far.
struct TGiven {
    TOptions Options;
    std::optional<std::string> Encoding;
    bool Name = false;
    bool Size = false;
    // --help or --version: printed, and nothing more to do.
    bool Done = false;
};

struct TOption {
    const char* Long;
    // Its short form, which takes no "=VALUE"; or null.
    const char* Short;
    // Its value as the help names it; null for an option that takes none.
    const char* Value;
    // The commands it goes with; every command when empty.
    std::vector<std::string_view> Commands;
    // Its help line, in the user's language, after the commands it goes
    // with.
    std::string (*Help)();
    // Checks Value (empty for an option that takes none) and keeps it; the
    // usage error when it is not one the option takes.
    TOutcome<> (*Take)(TGiven& Given, const std::string& Value);
};

std::string Help();

const TOption kOptions[] = {
    {"--name", nullptr, "NAME", {},
     [] { return Filled(Translated("the block's name (default %1)"), {shared::kBlockName}); },
     [](TGiven& Given, const std::string& Value) -> TOutcome<> {
         const platform::TMappingFailure bad = platform::CheckMappingName(Value);
         if (bad.Error != platform::TMappingError::None)
             return UsageError(Filled(Translated("bad --name: %1"), {platform::TranslatedFailure(bad)}));
         Given.Options.Name = Value;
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
         Given.Options.Length = *length;
         return {};
     }},
    {"--help", "-h", nullptr, {},
     [] { return std::string(Translated("print this help and exit")); },
     [](TGiven& Given, const std::string&) -> TOutcome<> {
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

// The option an argument names: "--long", "--long=VALUE" or the short form.
const TOption* FindOption(const std::string& Argument) {
    const std::size_t equals = Argument.find('=');
    const std::string name = Argument.substr(0, equals);
    for (const TOption& option : kOptions)
        if (name == option.Long || (equals == std::string::npos && option.Short != nullptr && name == option.Short))
            return &option;
    return nullptr;
}

// The commands an option goes with, as a usage error names them.
std::string Shown(const std::vector<std::string_view>& Commands) {
    std::string shown;
    for (const std::string_view command : Commands) shown += std::string(shown.empty() ? "" : ", ") + std::string(command);
    return shown;
}

// The same as the help lists them, in the user's language, before what the
// option does.
std::string Listed(const std::vector<std::string_view>& Commands) {
    std::string listed;
    for (const std::string_view command : Commands)
        listed = listed.empty() ? std::string(command) : Filled(Translated("%1, %2"), {listed, command});
    return listed.empty() ? listed : listed + ": ";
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
        if (Head.size() >= 17) {
            text += "  " + Head + "\n";
            Head.clear();
        }
        Head.resize(17, ' ');
        std::size_t from = 0;
        for (std::size_t end; (end = Summary.find('\n', from)) != std::string::npos; from = end + 1) {
            text += "  " + Head + Summary.substr(from, end - from) + "\n";
            Head.assign(17, ' ');
        }
        text += "  " + Head + Summary.substr(from) + "\n";
    };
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

}  // namespace

TOutcome<TParsed> ParseArguments(int ArgumentCount, char** Arguments) {
    TGiven given;
    TOptions& options = given.Options;
    std::optional<std::string> command;
    // The options given that only some commands take.
    std::vector<const TOption*> commandOptions;
    bool optionsEnded = false;
    for (int i = 1; i < ArgumentCount; ++i) {
        const std::string argument = Arguments[i];
        const bool isOption = !optionsEnded && argument.size() > 1 && argument[0] == '-';
        if (!isOption) {
            if (command) {
                options.Arguments.push_back(argument);
            } else {
                command = argument;
            }
            continue;
        }
        if (argument == "--") {
            if (command) options.ProgramAt = options.Arguments.size();
            optionsEnded = true;
            continue;
        }
        const std::size_t equals = argument.find('=');
        const TOption* option = FindOption(argument);
        if (option == nullptr)
            return UsageError(Filled(Translated("unknown option %1"), {argument.substr(0, equals)}));
        // --name VALUE and --name=VALUE alike.
        std::string value;
        if (option->Value == nullptr) {
            if (equals != std::string::npos) return UsageError(Filled(Translated("%1 takes no value"), {option->Long}));
        } else if (equals != std::string::npos) {
            value = argument.substr(equals + 1);
        } else if (i + 1 < ArgumentCount) {
            value = Arguments[++i];
        } else {
            return UsageError(Filled(Translated("%1 needs a value"), {option->Long}));
        }
        KYOYU_TRY(option->Take(given, value));
        if (given.Done) return TParsed{};
        if (!option->Commands.empty()) commandOptions.push_back(option);
    }
    if (!command) return UsageError(Translated("no command given"));
    TParsed parsed;
    parsed.Command = FindCommand(*command);
    if (parsed.Command == nullptr) return UsageError(Filled(Translated("unknown command '%1'"), {*command}));
    for (const TOption* only : commandOptions)
        if (std::find(only->Commands.begin(), only->Commands.end(), *command) == only->Commands.end())
            return UsageError(Filled(Translated("%1 goes only with %2"), {only->Long, Shown(only->Commands)}));
    const std::size_t n = options.Arguments.size();
    if (n < parsed.Command->MinArguments || n > parsed.Command->MaxArguments) {
        return UsageError(*parsed.Command->Arguments ? Filled(Translated("%1 takes %2"), {*command, parsed.Command->Arguments})
                                                     : Filled(Translated("%1 takes no arguments"), {*command}));
    }
    // A look takes a block's whole length as bridge does, so that nobody
    // works out --size from it.
    if (given.Size && options.Length) return UsageError(Translated("give --size or --length, not both"));
    if (parsed.Command->Arguments == kWholeBlock && n == 1) {
        if (given.Name || given.Size || options.Length)
            return UsageError(Translated("NAME:LENGTH goes without --name, --size and --length"));
        const TBridged block = KYOYU_TRY(ParseBridged(options.Arguments.front()));
        options.Name = block.Name;
        options.Length = block.Length;
    }
    if (std::string why; !platform::UseBlockEncoding(given.Encoding, "--encoding", why)) return UsageError(why);
    // The texts go into the block in its code page; bridge's arguments are
    // names and a program's command line, not texts.
    if (parsed.Command->Attached != nullptr) {
        for (std::string& text : options.Arguments) {
            std::optional<std::string> converted = platform::BlockTextFromUser(text);
            if (!converted) return UsageError(Translated("a text is not valid in the locale's encoding"));
            text = std::move(*converted);
        }
    }
    parsed.Options = std::move(options);
    return parsed;
}

}  // namespace tools
