// Blocks hold UTF-8 whatever the locale. The user's texts are converted
// from and to the locale's encoding with iconv; the C locale's ASCII (and
// UTF-8 itself) pass as they are, so a script under LC_ALL=C moves the
// bytes of UTF-8 texts untouched.

#include "CodePage.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <clocale>
#include <cstring>

#include "Utf8.h"

namespace platform {
namespace {

// What iconv_open gives on failure.
const iconv_t kNoConversion = reinterpret_cast<iconv_t>(-1);

// Set by UseUserEncoding; none for a locale whose texts already are UTF-8.
iconv_t fromUser = kNoConversion;
iconv_t toUser = kNoConversion;

bool PassesAsItIs(const char* Codeset) {
    return std::strcmp(Codeset, "UTF-8") == 0 || std::strcmp(Codeset, "ANSI_X3.4-1968") == 0;
}

// The bytes of the UTF-8 character at the start of Text, or 1 for a byte
// that starts none.
std::size_t Utf8CharacterLength(std::string_view Text) {
    const auto lead = static_cast<unsigned char>(Text[0]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || length > Text.size()) return 1;
    for (std::size_t i = 1; i < length; ++i)
        if ((static_cast<unsigned char>(Text[i]) & 0xC0) != 0x80) return 1;
    return length;
}

// Converts Text whole. A byte that starts no character of the source, or a
// character the target lacks, gives false unless Replace, which puts "?"
// in its place; Replace is only asked for with UTF-8 as the source, so a
// whole character goes (the "?" is ASCII, which every locale's encoding
// here has).
bool Convert(iconv_t Conversion, std::string_view Text, bool Replace, std::string& Out) {
    iconv(Conversion, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(Text.data());
    std::size_t inLeft = Text.size();
    char buffer[256];
    while (inLeft > 0) {
        char* out = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t done = iconv(Conversion, &in, &inLeft, &out, &outLeft);
        Out.append(buffer, static_cast<std::size_t>(out - buffer));
        if (done != static_cast<std::size_t>(-1)) continue;
        if (errno == E2BIG) continue;
        // EILSEQ, or EINVAL for a character cut short at the end.
        if (!Replace) return false;
        Out += '?';
        const std::size_t skipped = Utf8CharacterLength({in, inLeft});
        in += skipped;
        inLeft -= skipped;
    }
    char* out = buffer;
    std::size_t outLeft = sizeof buffer;
    iconv(Conversion, nullptr, nullptr, &out, &outLeft);
    Out.append(buffer, static_cast<std::size_t>(out - buffer));
    return true;
}

}  // namespace

std::size_t FitCharacters(std::string_view Text, std::size_t Room) { return FitUtf8Characters(Text, Room); }

bool UseUserEncoding(std::string& Why) {
    std::setlocale(LC_CTYPE, "");
    const char* codeset = nl_langinfo(CODESET);
    if (PassesAsItIs(codeset)) return true;
    fromUser = iconv_open("UTF-8", codeset);
    toUser = iconv_open(codeset, "UTF-8");
    if (fromUser != kNoConversion && toUser != kNoConversion) return true;
    Why = std::string("cannot convert texts of the locale's encoding ") + codeset + " to UTF-8";
    return false;
}

std::optional<std::string> BlockTextFromUser(std::string_view Text) {
    if (fromUser == kNoConversion) return std::string(Text);
    std::string converted;
    if (!Convert(fromUser, Text, false, converted)) return std::nullopt;
    return converted;
}

std::string UserTextFromBlock(std::string_view Text) {
    if (toUser == kNoConversion) return std::string(Text);
    std::string converted;
    Convert(toUser, Text, true, converted);
    return converted;
}

}  // namespace platform
