#include <cstdio>
#include <string>
#include <string_view>

#include "Frame.h"
#include "platform/CodePage.h"
#include "platform/Messages.h"
#include "platform/NamedMapping.h"
#include "platform/Result.h"
#include "platform/StandardStreams.h"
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
    std::fprintf(stderr, "kyoyu: %s\n%s\n", Problem.c_str(), Translated("Try 'kyoyu --help' for more information."));
    return kExitUsage;
}

// The window's program: its exit status, or why it cannot run (said by
// main).
platform::TResult<int> RunWindow(int argc, char** argv) {
    // Help and the version come before anything else, so that they need
    // neither a display nor a usable encoding.
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument != "-h" && argument != "--help" && argument != "--version") continue;
        platform::ReachStartingConsole();
        if (argument == "--version") {
            std::printf("kyoyu %s\n", KYOYU_VERSION);
        } else {
            PrintHelp();
        }
        if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return kExitOk;
        return platform::Fail(platform::TFailureKind::SystemError, 0, "cannot write output");
    }
    // Texts are converted from the application's start (its title), so the
    // block's encoding comes first; a copy that cannot use it says why and
    // ends before it shows a window or joins a block.
    if (std::string why; !platform::UseBlockEncoding(std::nullopt, {}, why))
        return platform::Fail(platform::TFailureKind::BadName, 0, platform::kOnlyTheValue, why);
    toolkit::TApplication application(argc, argv);
    // The toolkit has taken its system's own options out; the window takes no
    // other argument.
    if (argc > 1) {
        platform::ReachStartingConsole();
        const std::string argument = argv[1];
        return UsageError(Filled(argument.size() > 1 && argument[0] == '-' ? Translated("unknown option %1")
                                                                           : Translated("unexpected argument '%1'"),
                                 {argument}));
    }
    application.Initialize();
    application.CreateForm(FrameForm);
    return application.Run();
}

}  // namespace

int main(int argc, char** argv) {
    const platform::TResult<int> ran = RunWindow(argc, argv);
    if (ran) return ran.Value();
    platform::ReachStartingConsole();
    std::fprintf(stderr, "kyoyu: %s\n", platform::TranslatedFailure(ran.Error()).c_str());
    return kExitFailure;
}
