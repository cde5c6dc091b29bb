// POSIX gives a new descriptor the lowest free number, so a closed 1 or 2
// would go to the next file opened.

#include "StandardStreams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace platform {
namespace {

bool outputClosed = false;

}  // namespace

// Removed as it is made: gone with the process, however it ends.
std::FILE* OpenOutputSpool() { return std::tmpfile(); }

void OpenClosedStandardStreams() {
    for (int stream = STDIN_FILENO; stream <= STDERR_FILENO; ++stream) {
        if (fcntl(stream, F_GETFD) != -1 || errno != EBADF) continue;
        if (stream == STDOUT_FILENO) outputClosed = true;
        // The lowest free number is this one; the null device reads as empty
        // input and takes any output.
        int opened;
        do {
            opened = open("/dev/null", stream == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        } while (opened == -1 && errno == EINTR);
        if (opened != -1 && opened != stream) {
            dup2(opened, stream);
            close(opened);
        }
    }
}

bool StartedWithoutOutput() { return outputClosed; }

// POSIX streams never translate line ends.
void UseByteExactOutput() {}

void ReachStartingConsole() {}

}  // namespace platform
