// The Japanese catalogue compiled into the program (JapaneseCatalogue.h,
// po/ja.po's .mo as bytes), used when the user's interface language is
// Japanese. Its UTF-8 is shown in the ANSI code page, as every text of the
// program is; a translation the code page cannot show stays English.

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "JapaneseCatalogue.h"
#include "Messages.h"
#include "WideText_win.h"

namespace platform {
namespace {

// A .mo file: after the magic number and the revision, the count of
// messages and the offsets of two tables of (length, offset) pairs, the
// English texts' and their translations'.
std::uint32_t WordAt(std::size_t Offset) {
    std::uint32_t word = 0;
    if (Offset + sizeof word <= kJapaneseCatalogueSize) std::memcpy(&word, kJapaneseCatalogue + Offset, sizeof word);
    return word;
}

std::string_view TextAt(std::size_t Table, std::uint32_t Index) {
    const std::size_t entry = Table + std::size_t{Index} * 8;
    const std::size_t length = WordAt(entry);
    const std::size_t offset = WordAt(entry + 4);
    if (offset > kJapaneseCatalogueSize || length > kJapaneseCatalogueSize - offset) return {};
    return {reinterpret_cast<const char*>(kJapaneseCatalogue) + offset, length};
}

std::string FromCatalogue(const char* English) {
    constexpr std::uint32_t kMagic = 0x950412de;
    if (WordAt(0) != kMagic) return English;
    const std::uint32_t count = WordAt(8);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (TextAt(WordAt(12), i) != English) continue;
        const std::string_view japanese = TextAt(WordAt(16), i);
        const std::wstring wide = WideFromUtf8(japanese);
        std::string ansi = AnsiFromWide(wide);
        if (japanese.empty() || WideFromAnsi(ansi) != wide) return English;
        return ansi;
    }
    return English;
}

}  // namespace

// The interface language is asked of the system at each lookup, and texts
// are in the ANSI code page; the C library's locale plays no part.
void TakeUserLocale() {}

const char* Translated(const char* English) {
    if (PRIMARYLANGID(GetUserDefaultUILanguage()) != LANG_JAPANESE) return English;
    // Each message looked up once; its text lives as long as the program.
    // The console's control handler runs on a thread of its own.
    static std::mutex shownLock;
    static std::map<std::string, std::string, std::less<>> shown;
    const std::lock_guard lock(shownLock);
    auto found = shown.find(English);
    if (found == shown.end()) found = shown.emplace(English, FromCatalogue(English)).first;
    return found->second.c_str();
}

}  // namespace platform
