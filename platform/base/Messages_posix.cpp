// gettext's catalogue, installed beside the programs (KYOYU_LOCALE_FROM_BIN,
// relative to the program's folder), so that a copy under any prefix, or in
// the build tree, finds its own. LANGUAGE and LC_MESSAGES choose the
// language, as for every program, and LC_CTYPE the encoding gettext gives
// the text in, from the locale the program took at its start.

#include <libintl.h>

#include <clocale>
#include <filesystem>
#include <system_error>

#include "Messages.h"

namespace platform {
namespace {

constexpr const char* kDomain = "kyoyu";

bool BindCatalogue() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return false;
    const std::filesystem::path folder = program.parent_path() / KYOYU_LOCALE_FROM_BIN;
    return bindtextdomain(kDomain, folder.c_str()) != nullptr;
}

}  // namespace

void TakeUserLocale() { std::setlocale(LC_ALL, ""); }

const char* Translated(const char* English) {
    static const bool bound = BindCatalogue();
    return bound ? dgettext(kDomain, English) : English;
}

}  // namespace platform
