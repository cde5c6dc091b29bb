#pragma once
// UTF-8, for every system that stores texts in it: character boundaries,
// and the names an encoding of it goes by.

#include <cstddef>
#include <string_view>

namespace platform {

// The length of the longest start of Text that has at most Room bytes and
// does not split a UTF-8 sequence.
std::size_t FitUtf8Characters(std::string_view Text, std::size_t Room);

// Whether EncodingName names UTF-8, in any case and with or without its
// hyphen ("UTF-8", "utf8").
bool NamesUtf8(std::string_view EncodingName);

}  // namespace platform
