#pragma once
// kyoyu-block's command line as a run takes it: the options given, and the
// parser that checks them against the one table of options (Options.h).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Limits.h"
#include "Output.h"
#include "Values.h"
#include "shared/BlockName.h"

namespace tools {

struct TCommand;

struct TOptions {
    std::string Name = shared::kBlockName;
    std::int32_t Size = shared::kBlockSize;
    std::vector<std::string> Arguments;
    // peek: one labelled line instead of the counter and the text bare.
    bool Labelled = false;
    // watch: milliseconds between looks.
    std::uint32_t Interval = kDefaultInterval;
    // peek, watch, dump and discard: the whole block's length, from
    // --length or NAME:LENGTH, instead of Size's; watch then follows its
    // bytes, whatever their layout.
    std::optional<std::size_t> Length;
    // Where a "--" after the command ended the options: the arguments from
    // there on are bridge's PROGRAM and its own.
    std::optional<std::size_t> ProgramAt;
};

// The whole block's length of the block the options name.
std::size_t BlockLength(const TOptions& Options);
// The text area's size of that block: all but its counter.
std::size_t TextSize(const TOptions& Options);

// What to do after the arguments: run Command with Options, or nothing
// (Command null) after --help or --version.
struct TParsed {
    const TCommand* Command = nullptr;
    TOptions Options;
};

TOutcome<TParsed> ParseArguments(int ArgumentCount, char** Arguments);

}  // namespace tools
