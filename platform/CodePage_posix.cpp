#include "CodePage.h"

#include "Utf8.h"

namespace platform {

// POSIX programs here store texts as UTF-8 whatever the locale.
std::size_t FitCharacters(std::string_view Text, std::size_t Room) { return FitUtf8Characters(Text, Room); }

}  // namespace platform
