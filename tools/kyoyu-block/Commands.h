#pragma once
// kyoyu-block's commands, in the order the help gives them (Commands.cpp):
// those that attach as one holder and detach at the end, and those that run
// on their own (the looks, discard, bridge).

#include <cstddef>
#include <span>
#include <string_view>

#include "Arguments.h"
#include "Output.h"

class TCommonMemory;

namespace tools {

using TAttachedAction = TOutcome<> (*)(TCommonMemory&, const TOptions&);
using TAction = TOutcome<> (*)(const TOptions&);

struct TCommand {
    const char* Name;
    const char* Arguments;  // as the usage shows them
    const char* Summary;  // marked for the catalogue
    std::size_t MinArguments;
    std::size_t MaxArguments;
    // One of the two: as a holder of the block, or on its own.
    TAttachedAction Attached;
    TAction Alone;
};

// What the looks take instead of --name and --length: a block as bridge
// names it.
constexpr std::string_view kWholeBlock = "[NAME:LENGTH]";

std::span<const TCommand> Commands();
// The command of that name, or null.
const TCommand* FindCommand(std::string_view Name);

// Runs Command with Options, as a holder or on its own.
TOutcome<> Run(const TCommand& Command, const TOptions& Options);

// Those that run on their own, each in the file named for it.
TOutcome<> Peek(const TOptions& Options);     // Look.cpp
TOutcome<> Dump(const TOptions& Options);     // Look.cpp
TOutcome<> Discard(const TOptions& Options);  // Look.cpp
TOutcome<> Watch(const TOptions& Options);    // Watch.cpp
TOutcome<> Bridge(const TOptions& Options);   // Bridge.cpp

// Prints Line once the wait for a release watches (WaitForRelease), and
// then waits: whoever reads the line may end the input or ask for a stop
// at once. The output's failure comes after the wait, as after any command.
TOutcome<> PrintAndWaitForRelease(const std::string& Line);

}  // namespace tools
