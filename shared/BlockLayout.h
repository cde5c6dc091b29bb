#pragma once
// Layout of a shared block with a text area of `size` bytes: the text area at
// offset 0, then a signed 32-bit attach counter in the machine's byte order.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace shared {

constexpr std::size_t kCounterBytes = sizeof(std::int32_t);

constexpr std::size_t BlockLength(std::size_t size) { return size + kCounterBytes; }

// memcpy because the counter sits at any offset the caller's size gives.
inline std::int32_t ReadCounter(const char* block, std::size_t size) {
    std::int32_t value;
    std::memcpy(&value, block + size, sizeof value);
    return value;
}

inline void WriteCounter(char* block, std::size_t size, std::int32_t value) {
    std::memcpy(block + size, &value, sizeof value);
}

// The bytes before the first zero byte, looking no further than the area.
inline std::string TextIn(const char* block, std::size_t size) {
    const void* end = std::memchr(block, 0, size);
    const std::size_t length = end ? static_cast<std::size_t>(static_cast<const char*>(end) - block) : size;
    return std::string(block, length);
}

}  // namespace shared
