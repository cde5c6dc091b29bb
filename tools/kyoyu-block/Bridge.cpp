// bridge: other programs' blocks held alive (and under Wine published as
// Wine's named mappings) beside them, or beside a program it runs.

#include <algorithm>
#include <string>
#include <vector>

#include "Commands.h"
#include "platform/ChildProgram.h"
#include "platform/Messages.h"
#include "platform/NamedMapping.h"
#include "ProtonLaunch.h"

namespace tools {

using platform::Filled;
using platform::Translated;

namespace {

// Runs a command to its end: its status, or why it could not start said
// and a shell's status for a program it cannot find.
TOutcome<> RunToItsEnd(const std::vector<std::string>& Command) {
    const platform::TResult<int> status = platform::RunProgram(Command);
    if (!status) {
        Complain(status.Error().Detail.InUserLanguage());
        return TFailure{kExitCannotStart, {}};
    }
    if (status.Value() != kExitOk) return TFailure{status.Value(), {}};
    return {};
}

}  // namespace

// Holds each block as a holder does, so that it stays alive and, under
// Wine, is published as Wine's named mapping, but never counts itself and
// never writes a byte of it: it only creates one (zeroed) where there is
// none, and keeps a stale one's bytes. Its view is mapped only to check the
// length by the holders' rule, and let go at once. Then it waits for the
// end of input or a stop request, or runs PROGRAM, and lets go of every
// block. A PROGRAM that is Proton's command line runs with the Windows
// bridge in it instead, and this one holds nothing.
TOutcome<> Bridge(const TOptions& Options) {
    const auto programAt = std::min(Options.ProgramAt.value_or(Options.Arguments.size()), Options.Arguments.size());
    const std::vector<std::string> program(Options.Arguments.begin() + static_cast<std::ptrdiff_t>(programAt),
                                           Options.Arguments.end());
    // Its own count of arguments: the blocks before PROGRAM.
    if (programAt == 0) return UsageError(Translated("bridge takes NAME:LENGTH... [-- PROGRAM [ARGUMENT...]]"));
    if (Options.ProgramAt && program.empty()) return UsageError(Translated("bridge: no PROGRAM after --"));
    std::vector<TBridged> blocks;
    for (std::size_t i = 0; i < programAt; ++i) blocks.push_back(KYOYU_TRY(ParseBridged(Options.Arguments[i])));
    // Steam's "-- %command%" for a game under Proton: the Windows bridge in
    // the game's prefix holds the blocks, and this one only waits.
    if (!program.empty()) {
        std::string why;
        const std::vector<std::string> proton = BridgedThroughProton(
            std::vector<std::string>(Options.Arguments.begin(), Options.Arguments.begin() + static_cast<std::ptrdiff_t>(programAt)),
            program, why);
        if (!why.empty()) return TFailure{kExitFailed, why};
        if (!proton.empty()) return RunToItsEnd(proton);
    }
    std::vector<platform::TMappingHandle> held;
    for (const TBridged& block : blocks) {
        platform::TMappingHandle handle = platform::KeepMapping(block.Name, block.Length);
        // The gate orders counter updates, and the bridge makes none.
        handle.ReleaseGate();
        if (!handle.Remark().empty()) Complain(block.Name + ": " + handle.Remark());
        platform::TMappedView view = platform::MapView(handle, block.Length);
        if (!view)
            return TFailure{kExitFailed,
                            Filled(Translated("cannot bridge %1: %2"), {block.Name, platform::TranslatedFailure(view.Failure())})};
        held.push_back(std::move(handle));
    }
    if (program.empty()) return PrintAndWaitForRelease("ready");
    return RunToItsEnd(program);
}

}  // namespace tools
