#pragma once
// The program's arguments as the system's multi-byte text (see CodePage.h):
// on POSIX main's argv as it is; on Windows the wide command line in the
// ANSI code page, with "?" for a character the page lacks, never a
// look-alike (main's argv would turn "ＡＢＣ" into "ABC").

#include <string>
#include <vector>

namespace platform {

class TProgramArguments {
public:
    // main's argc and argv.
    TProgramArguments(int ArgumentCount, char** Arguments);
    TProgramArguments(const TProgramArguments&) = delete;
    TProgramArguments& operator=(const TProgramArguments&) = delete;

    // As main's: the program first, then its arguments, and a null after
    // the last; valid while this object lives.
    int Count() const { return static_cast<int>(FValues.size()) - 1; }
    char** Values() { return FValues.data(); }

private:
    std::vector<std::string> FTexts;  // the converted arguments, where the system converts
    std::vector<char*> FValues;
};

}  // namespace platform
