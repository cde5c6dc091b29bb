// A Windows program that knows nothing of ours but a mapping's name and
// layout, as a game or a lab program would: it opens the named mapping with
// OpenFileMappingA, maps it with MapViewOfFile and reads or writes it plainly.
//   kyoyu-mapping-peer.exe NAME SIZE read     prints the counter and the text
//   kyoyu-mapping-peer.exe NAME SIZE write TEXT
//   kyoyu-mapping-peer.exe NAME SIZE make     makes NAME itself, prints "made",
//                                             and keeps it until stdin closes
// Exit status 1 when there is no mapping of that name.

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "PlainStreams_win.h"

namespace {

using test_programs::Say;
using test_programs::WaitForStdinToClose;

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    const char* name = argv[1];
    const auto size = static_cast<std::size_t>(std::strtoul(argv[2], nullptr, 10));
    const std::string command = argv[3];
    if (command == "make") {
        const HANDLE made = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                               static_cast<DWORD>(size + sizeof(std::int32_t)), name);
        if (made == nullptr) return 1;
        Say("made\n");
        WaitForStdinToClose();
        CloseHandle(made);
        return 0;
    }
    const HANDLE mapping = OpenFileMappingA(FILE_MAP_WRITE, FALSE, name);
    if (mapping == nullptr) return 1;
    char* view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
    if (view == nullptr) return 1;
    if (command == "read") {
        std::int32_t counter;
        std::memcpy(&counter, view + size, sizeof counter);
        Say(std::to_string(counter) + "\n" + std::string(view, strnlen(view, size)) + "\n");
    } else if (command == "write" && argc == 5) {
        std::strncpy(view, argv[4], size - 1);
    } else {
        return 2;
    }
    UnmapViewOfFile(view);
    CloseHandle(mapping);
    return 0;
}
