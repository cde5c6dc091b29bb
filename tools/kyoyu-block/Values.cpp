/*
 * Turns command-line text into checked numbers and block names, and milliseconds back into
 * seconds. The number parsers return nullopt for malformed and out-of-range text alike, leaving
 * the message to the caller. ParseBridged builds on ParseLength and words its own usage errors.
 */
#include "Values.h"

#include <algorithm>
#include <charconv>

#include "Limits.h"
#include "platform/Messages.h"
#include "platform/NamedMapping.h"

namespace tools {

using platform::Filled;
using platform::Translated;

std::optional<std::int32_t> ParseSize(const std::string& Text) {
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(Text.data(), Text.data() + Text.size(), value);
    // from_chars stops at the first character that is no digit, so "12x" is caught by the end
    // check; an empty or overflowing number is caught by the error.
    if (error != std::errc() || end != Text.data() + Text.size() || value < kMinSize || value > kMaxSize)
        return std::nullopt;
    return value;
}

std::optional<std::size_t> ParseLength(const std::string& Text) {
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(Text.data(), Text.data() + Text.size(), value);
    if (Text.empty() || error != std::errc() || end != Text.data() + Text.size() || value < kMinLength ||
        value > kMaxLength)
        return std::nullopt;
    return value;
}

std::optional<std::uint32_t> ParseInterval(const std::string& Text) {
    const std::size_t point = Text.find('.');
    const std::string whole = Text.substr(0, point);
    std::string decimals = point == std::string::npos ? "" : Text.substr(point + 1);
    const auto digits = [](const std::string& Part) {
        return std::all_of(Part.begin(), Part.end(), [](char C) { return C >= '0' && C <= '9'; });
    };
    // Seven digits at most keep stoull and the multiplication far from overflow. Both "5." and
    // ".5" are refused.
    if (whole.empty() || whole.size() > 7 || !digits(whole) || decimals.size() > 3 || !digits(decimals) ||
        (point != std::string::npos && decimals.empty()))
        return std::nullopt;
    // Padding on the right makes the decimals thousandths: "0.2" gives "200" and 200 ms, "5" gives
    // "000" and 5000 ms.
    decimals.resize(3, '0');
    const std::uint64_t milliseconds = std::stoull(whole) * 1000 + std::stoull(decimals);
    // Compared in 64 bits, before the narrowing could wrap a large value into range.
    if (milliseconds < kMinInterval || milliseconds > kMaxInterval) return std::nullopt;
    return static_cast<std::uint32_t>(milliseconds);
}

std::string Seconds(std::uint32_t Milliseconds) {
    std::string shown = std::to_string(Milliseconds / 1000);
    if (Milliseconds % 1000 == 0) return shown;
    // Adding 1000 keeps the leading zeros: 1050 leaves 50, then "1050", "050" and, with the end
    // zero erased, "05", shown as "1.05".
    std::string decimals = std::to_string(1000 + Milliseconds % 1000).substr(1);
    decimals.erase(decimals.find_last_not_of('0') + 1);
    return shown + "." + decimals;
}

TOutcome<TBridged> ParseBridged(const std::string& Text) {
    // "a:b:64" splits into the name "a:b" and the length "64".
    const std::size_t colon = Text.rfind(':');
    if (colon == std::string::npos) return UsageError(Filled(Translated("bad block '%1': NAME:LENGTH is needed"), {Text}));
    const std::string name = Text.substr(0, colon);
    const std::optional<std::size_t> length = ParseLength(Text.substr(colon + 1));
    if (!length)
        return UsageError(Filled(Translated("bad length in '%1': a whole number of bytes from %2 to %3 is needed"),
                                 {Text, std::to_string(kMinLength), std::to_string(kMaxLength)}));
    // Checked after the length, so a block with both wrong is reported for its length.
    if (const platform::TResult<void> named = platform::CheckMappingName(name); !named)
        return UsageError(Filled(Translated("bad name in '%1': %2"), {Text, platform::TranslatedFailure(named.Error())}));
    return TBridged{name, *length};
}

}  // namespace tools
