// A process that works a block hard, for the stress tests:
//   kyoyu-block-churner.exe attach NAME COUNT SIZE   COUNT attaches and
//       detaches with a text area of SIZE bytes; each arrival number must
//       lie between 2 and 9 (the test keeps one holder, and at most 8
//       churners run);
//   kyoyu-block-churner.exe write NAME COUNT SIZE    prints "attached", then
//       writes COUNT whole texts of SIZE - 4 bytes, all 'a' and all 'b' in
//       turns;
//   kyoyu-block-churner.exe read NAME COUNT SIZE     prints "attached", then
//       reads COUNT times: each text must be empty or one letter throughout;
//   kyoyu-block-churner.exe among NAME COUNT SIZE    COUNT attaches and
//       detaches beside copies that come and go, so that the name is made
//       and removed under it: each attach must succeed (any arrival number);
//   kyoyu-block-churner.exe last NAME COUNT SIZE     under Wine, on the Linux
//       block: COUNT times attaches as the only holder (arrival number 1)
//       and detaches, and then /dev/shm/NAME must be gone, whoever looked
//       at the block meanwhile;
//   kyoyu-block-churner.exe peek NAME COUNT SIZE     prints "peeking", then
//       looks at the block without attaching, as kyoyu-block's peek and
//       dump do, in turns, until its stdin closes or COUNT looks are made.
// Exits 0 when every check held, 3 when one failed (saying which on
// stderr), 2 on bad arguments.

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/NamedMapping.h"
#include "shared/BlockLayout.h"
#include "shared/CommonMemory.h"

namespace {

// Binary, as kyoyu-block's: the line ends in LF, not CR LF.
void Say(const char* Line) {
    _setmode(_fileno(stdout), _O_BINARY);
    std::puts(Line);
    std::fflush(stdout);
}

// The Linux block's file through the drive Wine maps to "/".
bool LinuxBlockExists(const std::string& Name) {
    return GetFileAttributesA(("Z:\\dev\\shm\\" + Name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

volatile LONG stdinClosed = 0;

DWORD WINAPI WatchStdin(void*) {
    char discard[64];
    DWORD got = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), discard, sizeof discard, &got, nullptr) && got > 0) {
    }
    InterlockedExchange(&stdinClosed, 1);
    return 0;
}

int Last(const std::string& Name, int Count, std::int32_t Size) {
    for (int i = 0; i < Count; ++i) {
        {
            TCommonMemory memory(Name, Size);
            if (memory.UserCount != 1) {
                std::fprintf(stderr, "round %d: arrived as %d\n", i, static_cast<int>(memory.UserCount));
                return 3;
            }
        }
        if (LinuxBlockExists(Name)) {
            std::fprintf(stderr, "round %d: the last holder left /dev/shm/%s behind\n", i, Name.c_str());
            return 3;
        }
    }
    return 0;
}

int Among(const std::string& Name, int Count, std::int32_t Size) {
    for (int i = 0; i < Count; ++i) {
        TCommonMemory memory(Name, Size);
        if (memory.UserCount < 1) {
            std::fprintf(stderr, "round %d: %s\n", i, platform::TranslatedFailure(memory.Failure()).c_str());
            return 3;
        }
    }
    return 0;
}

int Peek(const std::string& Name, int Count, std::int32_t Size) {
    const HANDLE watcher = CreateThread(nullptr, 0, WatchStdin, nullptr, 0, nullptr);
    if (watcher == nullptr) return 3;
    CloseHandle(watcher);
    Say("peeking");
    const std::size_t length = shared::BlockLength(static_cast<std::size_t>(Size));
    char byte = 0;
    for (int i = 0; i < Count && stdinClosed == 0; ++i) {
        if (i % 2 == 0)
            static_cast<void>(platform::LookAtMapping(
                Name, length, [&](const platform::TReadAt& ReadAt) { return ReadAt(0, &byte, 1); }));
        else
            static_cast<void>(platform::LookAtAnyMapping(Name, length, [&](std::size_t, const platform::TReadAt& ReadAt) {
                return ReadAt(0, &byte, 1);
            }));
    }
    return 0;
}

}  // namespace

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
    if (mode == "among") return Among(name, count, size);
    if (mode == "last") return Last(name, count, size);
    if (mode == "peek") return Peek(name, count, size);
    if (mode != "write" && mode != "read") return 2;
    TCommonMemory memory(name, size);
    // A writer comes beside the test's holder; a reader may be the first.
    if (memory.UserCount < (mode == "write" ? 2 : 1)) return 3;
    Say("attached");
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
