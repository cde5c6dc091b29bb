#pragma once
// A copy of a live block's bytes, for the suites to look at what holders
// stored: taken as kyoyu-block peek takes it, without holding the block;
// and a counter set by hand, as another program may set it.

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform/NamedMapping.h"

namespace testing_support {

// The first Length bytes of the live block Name; none when there is none.
inline std::optional<std::string> SnapshotBlock(std::string_view Name, std::size_t Length) {
    std::string copy(Length, '\0');
    const platform::TResult<void> looked = platform::LookAtMapping(
        Name, Length, [&](const platform::TReadAt& ReadAt) { return ReadAt(0, copy.data(), Length); });
    if (!looked) return std::nullopt;
    return copy;
}

// Stores Value as the counter of a block of Size text bytes (the layout of
// shared/BlockLayout.h), as a program other than kyoyu might.
inline void WriteCounter(char* Block, std::size_t Size, std::int32_t Value) {
    std::memcpy(Block + Size, &Value, sizeof Value);
}

}  // namespace testing_support
