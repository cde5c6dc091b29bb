#pragma once
// What each system's named mappings (NamedMapping_posix.cpp,
// NamedMapping_win.cpp) give the neutral NamedMapping.cpp. Private to
// platform/.

#include <string>

namespace platform {

// The system's own words for a TMappingFailure's SystemCode.
std::string SystemWords(int SystemCode);

}  // namespace platform
