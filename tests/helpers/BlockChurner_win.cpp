// A process that works a block hard, for the stress tests:
//   kyoyu-block-churner.exe attach NAME COUNT SIZE   COUNT attaches and
//       detaches with a text area of SIZE bytes; each arrival number must
//       lie between 2 and 9 (the test keeps one holder, and at most 8
//       churners run);
//   kyoyu-block-churner.exe write NAME COUNT SIZE    prints "attached", then
//       writes COUNT whole texts of SIZE - 4 bytes, all 'a' and all 'b' in
//       turns;
//   kyoyu-block-churner.exe read NAME COUNT SIZE     prints "attached", then
//       reads COUNT times: each text must be empty or one letter throughout.
// Exits 0 when every check held, 3 when one failed, 2 on bad arguments.

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "shared/CommonMemory.h"

int main(int argc, char** argv) {
    if (argc != 5) return 2;
    const std::string mode = argv[1];
    const std::string name = argv[2];
    const int count = std::atoi(argv[3]);
    const std::int32_t size = std::atoi(argv[4]);
    if (size < 4) return 2;
    if (mode == "attach") {
        for (int i = 0; i < count; ++i) {
            TCommonMemory memory(name, size);
            if (memory.UserCount < 2 || memory.UserCount > 9) return 3;
        }
        return 0;
    }
    if (mode != "write" && mode != "read") return 2;
    TCommonMemory memory(name, size);
    // A writer comes beside the test's holder; a reader may be the first.
    if (memory.UserCount < (mode == "write" ? 2 : 1)) return 3;
    // Binary, as kyoyu-block's: the line ends in LF, not CR LF.
    _setmode(_fileno(stdout), _O_BINARY);
    std::puts("attached");
    std::fflush(stdout);
    if (mode == "write") {
        const auto length = static_cast<std::size_t>(size - 4);
        for (int i = 0; i < count; ++i) memory.WriteText(std::string(length, i % 2 == 0 ? 'a' : 'b'));
        return 0;
    }
    for (int i = 0; i < count; ++i) {
        const std::string text = memory.ReadText();
        if (text.find_first_not_of(text.empty() ? ' ' : text[0]) != std::string::npos) return 3;
    }
    return 0;
}
