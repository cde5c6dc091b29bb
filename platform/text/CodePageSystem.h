#pragma once
// What the neutral CodePage.cpp asks of each system's code page
// (CodePage_posix.cpp, CodePage_win.cpp). Private to platform/.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "Result.h"

namespace platform {

// Makes the encoding Name, which is not empty and holds no blank or comma
// (CodePage.cpp refuses those), the block's; why not (BadName), when the
// system cannot use it.
TResult<void> UseBlockEncodingNamed(const std::string& Name);

// How a walk from a text's start meets its characters in the block's
// encoding: the bytes of the one at the start of Rest (not empty), at least
// 1. Empty for UTF-8, whose boundaries Utf8.h finds from anywhere.
using TCharacterLength = std::function<std::size_t(std::string_view Rest)>;
TCharacterLength BlockCharacterWalk();

}  // namespace platform
