#pragma once
// The values kyoyu-block's options and arguments take, each checked against
// its bounds (Limits.h).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "Output.h"

namespace tools {

// --size's: a text area's size, kMinSize to kMaxSize bytes.
std::optional<std::int32_t> ParseSize(const std::string& Text);
// A whole block's length, kMinLength to kMaxLength bytes.
std::optional<std::size_t> ParseLength(const std::string& Text);
// Seconds with at most three decimals ("0.2", "5", "1.250"), in
// milliseconds, kMinInterval to kMaxInterval.
std::optional<std::uint32_t> ParseInterval(const std::string& Text);
// Milliseconds as ParseInterval takes them: "0.001", "0.2", "3600".
std::string Seconds(std::uint32_t Milliseconds);

// A block as bridge and the looks name it: NAME of exactly Length bytes, any
// layout.
struct TBridged {
    std::string Name;
    std::size_t Length = 0;
};

// NAME:LENGTH, the name ending at the last colon (a name may hold colons);
// the usage error that says what is wrong with it.
TOutcome<TBridged> ParseBridged(const std::string& Text);

}  // namespace tools
