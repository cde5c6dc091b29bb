#include "StandardStreams.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace platform {

// A Windows handle never takes the place of a missing standard one: writes
// to a stream started without one fail, and nothing else receives them.
void OpenClosedStandardStreams() {}

// A stream that is missing stays so: its writes fail by themselves.
bool StartedWithoutOutput() { return false; }

// Not the C runtime's tmpfile, which makes its file in the drive's root,
// where a user may not write: a file of our own in the user's temporary
// folder, which the system removes when it is closed (at the latest when
// the process ends).
std::FILE* OpenOutputSpool() {
    wchar_t folder[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    if (length == 0 || length > MAX_PATH) {
        errno = ENOENT;
        return nullptr;
    }
    static unsigned serial = 0;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 16 && file == INVALID_HANDLE_VALUE; ++attempt) {
        const std::wstring path = std::wstring(folder) + L"kyoyu-spool-" + std::to_wstring(GetCurrentProcessId()) +
                                  L"-" + std::to_wstring(++serial) + L".tmp";
        file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        errno = error == ERROR_ACCESS_DENIED ? EACCES : error == ERROR_DISK_FULL ? ENOSPC : EIO;
        return nullptr;
    }
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDWR | _O_BINARY);
    if (descriptor == -1) {
        CloseHandle(file);
        errno = EIO;
        return nullptr;
    }
    std::FILE* spool = _fdopen(descriptor, "w+b");
    if (spool == nullptr) _close(descriptor);
    return spool;
}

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
