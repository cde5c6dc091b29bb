// A Windows program with a block of its own, as a game with its telemetry:
// it knows only the mapping's name and length, opens it with
// OpenFileMappingA, maps it with MapViewOfFile and fills every byte, the
// last four included, with a pattern of its seed; then it keeps the view
// until stdin closes and checks that every byte is still its own.
//   kyoyu-pattern-program.exe NAME LENGTH SEED
// Prints "written" once the pattern is in, then "intact", or the first
// byte that changed. Each line it reads meanwhile makes it change its own
// first byte, one up, as a game updates its data; it prints "changed N"
// for its Nth. Exit status 0 intact, 1 no mapping of that name, 3 a byte
// changed.

#include <windows.h>

#include <cstdlib>
#include <string>

#include "BytePattern.h"
#include "PlainStreams_win.h"

using test_programs::PatternAt;
using test_programs::Say;

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    const char* name = argv[1];
    const auto length = static_cast<std::size_t>(std::strtoul(argv[2], nullptr, 10));
    const unsigned long seed = std::strtoul(argv[3], nullptr, 10);
    const HANDLE mapping = OpenFileMappingA(FILE_MAP_WRITE, FALSE, name);
    if (mapping == nullptr) {
        Say("no mapping\n");
        return 1;
    }
    auto* view = static_cast<unsigned char*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, length));
    if (view == nullptr) return 1;
    for (std::size_t i = 0; i < length; ++i) view[i] = PatternAt(i, seed);
    Say("written\n");
    unsigned long changes = 0;
    char got[64];
    DWORD count = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), got, sizeof got, &count, nullptr) && count > 0)
        for (DWORD i = 0; i < count; ++i) {
            if (got[i] != '\n') continue;
            view[0] = PatternAt(0, seed + ++changes);
            Say("changed " + std::to_string(changes) + "\n");
        }
    for (std::size_t i = 0; i < length; ++i)
        if (view[i] != PatternAt(i, i == 0 ? seed + changes : seed)) {
            Say("byte " + std::to_string(i) + " changed\n");
            return 3;
        }
    Say("intact\n");
    return 0;
}
