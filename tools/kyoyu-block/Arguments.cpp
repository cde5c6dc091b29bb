#include "Arguments.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "Commands.h"
#include "Options.h"
#include "Values.h"
#include "platform/CodePage.h"
#include "platform/Messages.h"

namespace tools {

using platform::Filled;
using platform::Translated;

std::size_t BlockLength(const TOptions& Options) {
    return Options.Length ? *Options.Length : shared::BlockLength(static_cast<std::size_t>(Options.Size));
}

std::size_t TextSize(const TOptions& Options) { return BlockLength(Options) - shared::kCounterBytes; }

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
    if (const platform::TResult<void> used = platform::UseBlockEncoding(given.Encoding, "--encoding"); !used)
        return UsageError(used.Error().Detail.InUserLanguage());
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
