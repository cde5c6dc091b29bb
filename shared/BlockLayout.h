#pragma once
// Layout of a shared block with a text area of `Size` bytes: the text area at
// offset 0, then a signed 32-bit attach counter in the machine's byte order.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace shared {

constexpr std::size_t kCounterBytes = sizeof(std::int32_t);

constexpr std::size_t BlockLength(std::size_t Size) { return Size + kCounterBytes; }

// memcpy because the counter sits at any offset the caller's size gives.
inline std::int32_t ReadCounter(const char* Block, std::size_t Size) {
    std::int32_t value;
    std::memcpy(&value, Block + Size, sizeof value);
    return value;
}

// How many bytes come before the first zero byte, looking no further than
// the area (all of them when it has none).
inline std::size_t TextLengthIn(const char* Block, std::size_t Size) {
    const void* end = std::memchr(Block, 0, Size);
    return end ? static_cast<std::size_t>(static_cast<const char*>(end) - Block) : Size;
}

// The bytes before the first zero byte, looking no further than the area.
inline std::string TextIn(const char* Block, std::size_t Size) { return std::string(Block, TextLengthIn(Block, Size)); }

}  // namespace shared
