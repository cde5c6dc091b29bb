// Where the block's encoding is named, alike on every system; what a name
// means is each system's (CodePageSystem.h).

#include "CodePage.h"

#include <cstdlib>

#include "CodePageSystem.h"
#include "Messages.h"

namespace platform {
namespace {

// What no encoding's name holds, on any system: glibc's iconv passes over
// blanks and a trailing comma in a name and takes a blank one for the
// locale's own encoding, so that such a name would mean another encoding in
// each locale.
TResult<void, std::string> NameProblem(std::string_view Name) {
    if (Name.empty()) return std::string(Translated("the name is empty"));
    if (Name.find_first_of(" \t\n\v\f\r") != std::string_view::npos)
        return std::string(Translated("the name contains a blank"));
    if (Name.find(',') != std::string_view::npos) return std::string(Translated("the name contains a comma"));
    return {};
}

}  // namespace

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
    TResult<void, std::string> used = NameProblem(name);
    if (used) used = UseBlockEncodingNamed(name);
    if (used) return true;
    Why = Filled(Translated("bad %1 '%2': %3"), {namedBy, name, used.Error()});
    return false;
}

}  // namespace platform
