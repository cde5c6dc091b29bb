#pragma once
// The bytes the Windows test programs fill their blocks with, and Linux
// checks: byte OFFSET of the pattern of SEED (a seed, or a round) is
// (OFFSET * 7 + SEED) mod 256.

#include <cstddef>

namespace test_programs {

inline unsigned char PatternAt(std::size_t Offset, unsigned long Seed) {
    return static_cast<unsigned char>((Offset * 7 + Seed) & 0xff);
}

}  // namespace test_programs
