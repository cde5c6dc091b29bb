#pragma once
// What the neutral CodePage.cpp asks of each system's code page
// (CodePage_posix.cpp, CodePage_win.cpp). Private to platform/.

#include <string>

namespace platform {

// Makes the encoding Name, which is not empty, the block's; false, with
// Why, when the system cannot use it.
bool UseBlockEncodingNamed(const std::string& Name, std::string& Why);

}  // namespace platform
