// kyoyu-block: take part in a shared block from a shell or a script, next to
// the window. The commands that attach do so as one holder and detach at
// the end (Commands.cpp); peek, dump and watch only look, discard removes a
// stale block, and bridge holds other programs' blocks uncounted.
// A failure comes back to main as a value and is said there once, in one
// line on standard error (a usage error with the --help pointer after it).

#include <cstdio>
#include <exception>
#include <new>
#include <string>

#include "Arguments.h"
#include "Commands.h"
#include "Output.h"
#include "platform/CodePage.h"
#include "platform/Messages.h"
#include "platform/ProgramArguments.h"
#include "platform/StandardStreams.h"
#include "platform/Termination.h"

namespace tools {
namespace {

TOutcome<> Main(int ArgumentCount, char** Arguments) {
    // The user's encoding comes before the arguments are taken in it.
    if (const platform::TResult<void> used = platform::UseUserEncoding(); !used)
        return TFailure{kExitFailed, used.Error().Detail.InUserLanguage()};
    platform::TProgramArguments arguments(ArgumentCount, Arguments);
    const TParsed parsed = KYOYU_TRY(ParseArguments(arguments.Count(), arguments.Values()));
    if (parsed.Command == nullptr) return {};
    return Run(*parsed.Command, parsed.Options);
}

}  // namespace
}  // namespace tools

int main(int argc, char** argv) {
    // Before anything is opened, attached or printed (see Termination.h,
    // StandardStreams.h).
    platform::StartProgram();
    platform::UseByteExactOutput();
    // Caught here, so that a holder whose command ran out of memory is
    // destroyed on the way and detaches.
    tools::TFailure failure;
    try {
        const tools::TOutcome<> done = tools::Main(argc, argv);
        if (done) return tools::kExitOk;
        failure = done.Error();
    } catch (const std::bad_alloc&) {
        failure.Why = platform::Translated("out of memory");
    } catch (const std::exception& Error) {
        failure.Why = Error.what();
    }
    if (!failure.Why.empty()) tools::Complain(failure.Why);
    if (failure.Usage)
        std::fprintf(stderr, "%s\n",
                     platform::Filled(platform::Translated("Try '%1 --help' for more information."), {tools::kProgram}).c_str());
    return failure.Status;
}
