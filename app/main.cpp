#include <cstdio>
#include <string>

#include "Frame.h"
#include "platform/CodePage.h"
#include "toolkit/Application.h"

int main(int argc, char** argv) {
    // Texts are converted from the application's start (its title), so the
    // block's encoding comes first; a copy that cannot use it says why and
    // ends before it shows a window or joins a block.
    if (std::string why; !platform::UseBlockEncoding(std::nullopt, {}, why)) {
        std::fprintf(stderr, "kyoyu: %s\n", why.c_str());
        return 1;
    }
    toolkit::TApplication application(argc, argv);
    application.Initialize();
    application.CreateForm(FrameForm);
    return application.Run();
}
