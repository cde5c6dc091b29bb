#pragma once
// The block every copy of the program shares, for the window and its
// command-line peer alike.

#include <cstdint>

namespace shared {

constexpr const char* kBlockName = "_comm8086_";
constexpr std::int32_t kBlockSize = 1024;

}  // namespace shared
