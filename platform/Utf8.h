#pragma once
// Character boundaries in UTF-8, for every system that stores texts in it.

#include <cstddef>
#include <string_view>

namespace platform {

// The length of the longest start of Text that has at most Room bytes and
// does not split a UTF-8 sequence.
std::size_t FitUtf8Characters(std::string_view Text, std::size_t Room);

}  // namespace platform
