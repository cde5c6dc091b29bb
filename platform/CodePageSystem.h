#pragma once
// What the neutral CodePage.cpp asks of each system's code page
// (CodePage_posix.cpp, CodePage_win.cpp). Private to platform/.

#include <string>

#include "Result.h"

namespace platform {

// Makes the encoding Name, which is not empty and holds no blank or comma
// (CodePage.cpp refuses those), the block's; why not, when
// the system cannot use it.
TResult<void, std::string> UseBlockEncodingNamed(const std::string& Name);

}  // namespace platform
