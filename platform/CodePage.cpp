// Where the block's encoding is named, alike on every system; what a name
// means is each system's (CodePageSystem.h).

#include "CodePage.h"

#include <cstdlib>

#include "CodePageSystem.h"

namespace platform {

bool UseBlockEncoding(const std::optional<std::string>& Chosen, std::string_view ChosenBy, std::string& Why) {
    std::string name;
    std::string_view namedBy;
    // An empty variable counts as unset, as the locale's variables do.
    if (const char* variable = std::getenv(kEncodingVariable); Chosen) {
        name = *Chosen;
        namedBy = ChosenBy;
    } else if (variable != nullptr && *variable != '\0') {
        name = variable;
        namedBy = kEncodingVariable;
    } else {
        return true;
    }
    TResult<void, std::string> used = name.empty() ? std::string("the name is empty") : UseBlockEncodingNamed(name);
    if (used) return true;
    Why = "bad " + std::string(namedBy) + " '" + name + "': " + used.Error();
    return false;
}

}  // namespace platform
