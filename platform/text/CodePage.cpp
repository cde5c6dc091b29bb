// Where the block's encoding is named, and where a text is cut, alike on
// every system; what a name means, and where a character ends, is each
// system's (CodePageSystem.h).

#include "CodePage.h"

#include <cstdlib>

#include "CodePageSystem.h"
#include "Messages.h"
#include "Utf8.h"

namespace platform {
namespace {

// What no encoding's name holds, on any system: glibc's iconv passes over
// blanks and a trailing comma in a name and takes a blank one for the
// locale's own encoding, so that such a name would mean another encoding in
// each locale.
TResult<void> NameProblem(std::string_view Name) {
    if (Name.empty()) return Fail(TFailureKind::BadName, 0, "the name is empty");
    if (Name.find_first_of(" \t\n\v\f\r") != std::string_view::npos)
        return Fail(TFailureKind::BadName, 0, "the name contains a blank");
    if (Name.find(',') != std::string_view::npos) return Fail(TFailureKind::BadName, 0, "the name contains a comma");
    return {};
}

}  // namespace

TResult<void> UseBlockEncoding(const std::optional<std::string>& Chosen, std::string_view ChosenBy) {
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
        return {};
    }
    TResult<void> used = NameProblem(name);
    if (used) used = UseBlockEncodingNamed(name);
    if (used) return {};
    // The reason goes in already in the user's language: a value is never
    // looked up.
    return Fail(TFailureKind::BadName, 0, "bad %1 '%2': %3", namedBy, name, used.Error().Detail.InUserLanguage());
}

std::size_t FitCharacters(std::string_view Text, std::size_t Room) {
    if (Text.size() <= Room) return Text.size();
    const TCharacterLength characterLength = BlockCharacterWalk();
    if (!characterLength) return FitUtf8Characters(Text, Room);
    // Walked from the start, one character at a time, never looked back on:
    // a trail byte can look like a lead byte (0x81-0x9F in CP932). In a
    // single-byte encoding the cut is Room.
    std::size_t end = 0;
    for (;;) {
        const std::size_t next = end + characterLength(Text.substr(end));
        if (next > Room) return end;
        end = next;
    }
}

}  // namespace platform
