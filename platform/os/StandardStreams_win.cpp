#include "StandardStreams.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>

namespace platform {

// A Windows handle never takes the place of a missing standard one: writes
// to a stream started without one fail, and nothing else receives them.
void OpenClosedStandardStreams() {}

// A stream that is missing stays so: its writes fail by themselves.
bool StartedWithoutOutput() { return false; }

// The C runtime opens standard output in text mode, which writes every LF as
// CR LF: a block text ending in CR LF would come out as CR CR LF.
void UseByteExactOutput() { _setmode(_fileno(stdout), _O_BINARY); }

// A redirected stream (a pipe, a file) is kept; the console is attached only
// when one of the two has no handle, and a program started without a console
// (from the desktop) prints nothing.
void ReachStartingConsole() {
    const auto missing = [](DWORD Stream) {
        const HANDLE handle = GetStdHandle(Stream);
        return handle == nullptr || handle == INVALID_HANDLE_VALUE;
    };
    const bool output = missing(STD_OUTPUT_HANDLE);
    const bool error = missing(STD_ERROR_HANDLE);
    if (!(output || error) || !AttachConsole(ATTACH_PARENT_PROCESS)) return;
    if (output) std::freopen("CONOUT$", "w", stdout);
    if (error) std::freopen("CONOUT$", "w", stderr);
}

}  // namespace platform
