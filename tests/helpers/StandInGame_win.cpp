// A stand-in for a Windows game with telemetry: it makes (or, when one is
// there, opens) the named mapping of its block with CreateFileMappingA, as
// games do, and writes every byte of it round after round until stdin
// closes, checking after each round that every byte is still its own.
//   kyoyu-stand-in-game.exe NAME LENGTH
// Its first four bytes are a sequence number, odd while a round is written
// and 2R once round R is in, so that a reader can take a sample whose number
// is the same, and even, before and after it: byte I (from 4) of round R is
// (I * 7 + R) mod 256. Prints "running made" or "running joined" (a mapping
// that was there) once the first round is in, then "intact", or the first
// byte that changed. Exit status 0 intact, 1 no mapping, 3 a byte changed.

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "BytePattern.h"
#include "PlainStreams_win.h"

using test_programs::PatternAt;
using test_programs::Say;

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const auto length = static_cast<std::size_t>(std::strtoul(argv[2], nullptr, 10));
    const HANDLE mapping =
        CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, static_cast<DWORD>(length), argv[1]);
    const bool joined = GetLastError() == ERROR_ALREADY_EXISTS;
    if (mapping == nullptr) {
        Say("no mapping\n");
        return 1;
    }
    auto* view = static_cast<unsigned char*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, length));
    if (view == nullptr) return 1;
    auto* sequence = reinterpret_cast<volatile LONG*>(view);
    std::atomic<bool> ended{false};
    std::thread input([&] {
        test_programs::WaitForStdinToClose();
        ended = true;
    });
    for (unsigned long round = 1; !ended; ++round) {
        InterlockedExchange(sequence, static_cast<LONG>(2 * round - 1));
        for (std::size_t i = 4; i < length; ++i) view[i] = PatternAt(i, round);
        InterlockedExchange(sequence, static_cast<LONG>(2 * round));
        if (*sequence != static_cast<LONG>(2 * round)) {
            Say("byte 0 changed\n");
            std::_Exit(3);
        }
        for (std::size_t i = 4; i < length; ++i)
            if (view[i] != PatternAt(i, round)) {
                Say("byte " + std::to_string(i) + " changed\n");
                std::_Exit(3);
            }
        if (round == 1) Say(joined ? "running joined\n" : "running made\n");
        Sleep(3);
    }
    input.join();
    Say("intact\n");
    return 0;
}
