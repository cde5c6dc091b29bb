// The C runtime's argv comes from the ANSI command line, which the system
// converts with look-alikes; the wide one is converted here instead, as the
// window's boxes are.
#include "ProgramArguments.h"

#include <windows.h>

#include <shellapi.h>

#include "WideText_win.h"

namespace platform {

TProgramArguments::TProgramArguments(int /*ArgumentCount*/, char** /*Arguments*/) {
    int count = 0;
    if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
        for (int i = 0; i < count; ++i) FTexts.push_back(AnsiFromWide(wide[i]));
        LocalFree(wide);
    }
    for (std::string& text : FTexts) FValues.push_back(text.data());
    FValues.push_back(nullptr);
}

}  // namespace platform
