#include <cstddef>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "Frame.h"
#include "platform/CodePage.h"
#include "platform/Messages.h"
#include "platform/NamedMapping.h"
#include "platform/Result.h"
#include "platform/StandardStreams.h"
#include "platform/Termination.h"
#include "shared/BlockName.h"
#include "toolkit/Application.h"

namespace {

using platform::Filled;
using platform::Translated;

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

void PrintHelp() {
    std::printf("%s\n\n%s\n\n%s\n%s\n%s", Translated("usage: kyoyu [OPTION]..."),
                Filled(Translated("Open a window on the shared memory block %1, which every running copy\n"
                                  "shares; its title is its arrival number."),
                       {shared::kBlockName})
                    .c_str(),
                Translated("  -h, --help  print this help and exit"),
                Translated("  --version   print the version and exit"),
                toolkit::SystemOptionsHelp().c_str());
}

int UsageError(const std::string& Problem) {
    platform::ReachStartingConsole();
    std::fprintf(stderr, "kyoyu: %s\n%s\n", Problem.c_str(), Translated("Try 'kyoyu --help' for more information."));
    return kExitUsage;
}

// What the command line asks for: the first of help and the version it
// names (which win over anything else on it), or the window; and the first
// argument that neither the program nor its toolkit takes, if any.
struct TCommandLine {
    std::string_view Asked;
    std::string Problem;
};

// Read with the toolkit's options known by name, before a display is looked
// for: a usage error is one with or without a display.
TCommandLine ReadCommandLine(int argc, char** argv) {
    TCommandLine line;
    const auto arguments = argc > 1 ? std::span<char* const>(argv + 1, argv + argc) : std::span<char* const>();
    for (std::size_t i = 0; i < arguments.size();) {
        const std::string_view argument = arguments[i] ? arguments[i] : "";
        if (argument == "-h" || argument == "--help" || argument == "--version") {
            if (line.Asked.empty()) line.Asked = argument;
            ++i;
            continue;
        }
        std::string problem;
        std::size_t span = toolkit::SystemOptionSpan(arguments.subspan(i));
        if (span > arguments.size() - i) {
            problem = Filled(Translated("%1 needs a value"), {std::string(argument)});
        } else if (span == 0) {
            span = 1;
            problem = Filled(argument.size() > 1 && argument[0] == '-' ? Translated("unknown option %1")
                                                                       : Translated("unexpected argument '%1'"),
                             {std::string(argument)});
        }
        if (line.Problem.empty()) line.Problem = problem;
        i += span;
    }
    return line;
}

// The main form made and shown until it closes: the loop's status, or what
// the toolkit could not do.
platform::TResult<int> ShowFrame(toolkit::TApplication& Application) {
    KYOYU_TRY(Application.Initialize());
    KYOYU_TRY(Application.CreateForm(FrameForm));
    return Application.Run();
}

// The window's program: its exit status, or why it cannot run (said by
// main; what the toolkit could not do is said in its box).
platform::TResult<int> RunWindow(int argc, char** argv) {
    const TCommandLine line = ReadCommandLine(argc, argv);
    // Help and the version come before anything else, so that they need
    // neither a display nor a usable encoding.
    if (!line.Asked.empty()) {
        platform::ReachStartingConsole();
        if (line.Asked == "--version") {
            std::printf("kyoyu %s\n", KYOYU_VERSION);
        } else {
            PrintHelp();
        }
        // A closed standard output is the null device by now (StartProgram):
        // what was printed went nowhere.
        if (std::fflush(stdout) == 0 && !std::ferror(stdout) && !platform::StartedWithoutOutput()) return kExitOk;
        return platform::Fail(platform::TFailureKind::SystemError, 0, "cannot write output");
    }
    if (!line.Problem.empty()) return UsageError(line.Problem);
    // Texts are converted from the application's start (its title), so the
    // block's encoding comes first; a copy that cannot use it says why and
    // ends before it shows a window or joins a block.
    KYOYU_TRY(platform::UseBlockEncoding(std::nullopt, {}));
    // The toolkit takes its own options out of the arguments; those that its
    // platform does not use (the X11 platform's on another) stay there unused.
    toolkit::TApplication application(argc, argv);
    application.Title = KYOYU_NAME;
    platform::TResult<int> shown = ShowFrame(application);
    // Said while the application can still show it.
    if (!shown) return application.ShowFailure(shown.Error());
    return shown;
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything is opened or said (see Termination.h).
    platform::StartProgram();
    const platform::TResult<int> ran = RunWindow(argc, argv);
    if (ran) return ran.Value();
    platform::ReachStartingConsole();
    std::fprintf(stderr, "kyoyu: %s\n", platform::TranslatedFailure(ran.Error()).c_str());
    return kExitFailure;
}
