#include "Utf8.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace platform {
namespace {

bool IsContinuation(char Byte) { return (static_cast<unsigned char>(Byte) & 0xC0) == 0x80; }

}  // namespace

std::size_t FitUtf8Characters(std::string_view Text, std::size_t Room) {
    if (Text.size() <= Room) return Text.size();
    std::size_t cut = Room;
    // A sequence is at most four bytes, so look back no more than three; a
    // longer run of continuation bytes is no character and is cut as bytes.
    for (int steps = 0; steps < 3 && cut > 0 && IsContinuation(Text[cut]); ++steps) --cut;
    return IsContinuation(Text[cut]) ? Room : cut;
}

bool NamesUtf8(std::string_view EncodingName) {
    std::string name(EncodingName);
    if (name.size() == 5 && name[3] == '-') name.erase(3, 1);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char C) { return static_cast<char>(std::toupper(C)); });
    return name == "UTF8";
}

}  // namespace platform
