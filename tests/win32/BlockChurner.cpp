// A process that works a block hard, for the stress tests:
//   kyoyu-block-churner.exe attach NAME COUNT   COUNT attaches and detaches;
//       each arrival number must lie between 2 and 9 (the test keeps one
//       holder, and at most 8 churners run);
//   kyoyu-block-churner.exe write NAME COUNT    prints "attached", then
//       writes COUNT whole texts of 1020 bytes, all 'a' and all 'b' in turns.
// Exits 0 when every check held, 3 when one failed, 2 on bad arguments.

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "shared/CommonMemory.h"

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    const std::string mode = argv[1];
    const std::string name = argv[2];
    const int count = std::atoi(argv[3]);
    if (mode == "attach") {
        for (int i = 0; i < count; ++i) {
            TCommonMemory memory(name, 1024);
            if (memory.UserCount < 2 || memory.UserCount > 9) return 3;
        }
        return 0;
    }
    if (mode == "write") {
        TCommonMemory memory(name, 1024);
        if (memory.UserCount < 2) return 3;
        // Binary, as kyoyu-block's: the line ends in LF, not CR LF.
        _setmode(_fileno(stdout), _O_BINARY);
        std::puts("attached");
        std::fflush(stdout);
        for (int i = 0; i < count; ++i) memory.WriteText(std::string(1020, i % 2 == 0 ? 'a' : 'b'));
        return 0;
    }
    return 2;
}
