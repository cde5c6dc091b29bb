#pragma once
// Every bound kyoyu-block puts on what it is given, each from the one before
// and from the block's layout (shared/BlockLayout.h), so that the help, the
// checks and the errors give the same numbers.

#include <cstddef>
#include <cstdint>

#include "shared/BlockLayout.h"

namespace tools {

// --size: the smallest text area that holds a few bytes of text after the
// four zero bytes; past 1 GiB the block is no longer a text area anyone
// types into.
constexpr std::int32_t kMinSize = 16;
constexpr std::int32_t kMaxSize = 1 << 30;

// A whole block's length, as --length and bridge's NAME:LENGTH take it:
// another program's block need not hold a counter, so the smallest is the
// smallest text area's; the largest is the largest text area and its
// counter.
constexpr std::size_t kMinLength = static_cast<std::size_t>(kMinSize);
constexpr std::size_t kMaxLength = shared::BlockLength(static_cast<std::size_t>(kMaxSize));

// watch's looks: five a second unless told, from a thousand a second to one
// an hour, in milliseconds.
constexpr std::uint32_t kDefaultInterval = 200;
constexpr std::uint32_t kMinInterval = 1;
constexpr std::uint32_t kMaxInterval = 3600 * 1000;

}  // namespace tools
