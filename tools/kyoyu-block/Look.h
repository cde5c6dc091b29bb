#pragma once
// What peek and watch share: a block's counter and text read without
// attaching.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/NamedMapping.h"
#include "shared/BlockLayout.h"

namespace tools {

// The text is read in pieces up to its first zero byte, so a large block
// needs no copy of its own.
constexpr std::size_t kPeekPiece = 4096;

// Reads a block of Size bytes of text: its counter, then its text, piece by
// piece to Piece; false when the block gave fewer bytes.
template <typename TPiece>
bool ReadCounterAndText(const platform::TReadAt& ReadAt, std::size_t Size, std::int32_t& Counter, TPiece Piece) {
    // The counter is in the machine's byte order, as the block keeps it.
    if (!ReadAt(Size, reinterpret_cast<char*>(&Counter), sizeof Counter)) return false;
    char piece[kPeekPiece];
    for (std::size_t offset = 0; offset < Size; offset += kPeekPiece) {
        const std::size_t count = std::min(kPeekPiece, Size - offset);
        if (!ReadAt(offset, piece, count)) return false;
        const std::size_t found = shared::TextLengthIn(piece, count);
        Piece(std::string_view(piece, found));
        if (found < count) break;  // the text's zero byte
    }
    return true;
}

// FNV-1a of 64 bits over pieces in turn, as over one string of them all:
// the same on every system, whatever its size_t. watch tells its looks
// apart by it, and dump whether a piece changed after it was printed.
class TPieceHash {
public:
    void Add(std::string_view Piece) {
        for (const char byte : Piece) FHash = (FHash ^ static_cast<unsigned char>(byte)) * 0x100000001b3ULL;
    }
    std::uint64_t Value() const { return FHash; }

private:
    std::uint64_t FHash = 0xcbf29ce484222325ULL;
};

}  // namespace tools
