// Texts are stored in the ANSI code page, as the program's arguments
// (ProgramArguments.h) and the system's edit boxes give them, so the user's
// texts need no conversion. A cut follows the active code page: UTF-8 when
// it is 65001, else the page's own lead bytes. No other encoding can be
// chosen: a name is taken only when it names the ANSI code page itself, so
// that KYOYU_ENCODING=CP932, set for the Linux copies of a session, lets the
// Windows programs of code page 932 in it run as well.

#include "CodePage.h"

#include <windows.h>

#include <algorithm>
#include <cctype>

#include "CodePageSystem.h"
#include "Messages.h"
#include "Utf8.h"

namespace platform {
namespace {

// Whether Name is "CPnnn" or "windows-nnn" (in any case) for the code page,
// or UTF-8 for 65001.
bool NamesCodePage(std::string Name, UINT CodePage) {
    if (CodePage == CP_UTF8 && NamesUtf8(Name)) return true;
    std::transform(Name.begin(), Name.end(), Name.begin(), [](unsigned char C) { return static_cast<char>(std::toupper(C)); });
    const std::string number = std::to_string(CodePage);
    return Name == "CP" + number || Name == "WINDOWS-" + number;
}

}  // namespace

TResult<void> UseBlockEncodingNamed(const std::string& Name) {
    const UINT codePage = GetACP();
    if (NamesCodePage(Name, codePage)) return {};
    return Fail(TFailureKind::BadName, 0, "Windows copies use the ANSI code page, here %1", "CP" + std::to_string(codePage));
}

TCharacterLength BlockCharacterWalk() {
    const UINT codePage = GetACP();
    if (codePage == CP_UTF8) return {};
    // The page's own lead bytes; a lead byte that ends the text stands alone.
    return [codePage](std::string_view Rest) -> std::size_t {
        return IsDBCSLeadByteEx(codePage, static_cast<BYTE>(Rest[0])) && Rest.size() > 1 ? 2 : 1;
    };
}

TResult<void> UseUserEncoding() { return {}; }

std::optional<std::string> BlockTextFromUser(std::string_view Text) { return std::string(Text); }

// Both sides are the ANSI code page: nothing is ever left unfinished.
struct TUserTextFromBlock::TInsides {};
TUserTextFromBlock::TUserTextFromBlock() = default;
TUserTextFromBlock::~TUserTextFromBlock() = default;
std::string TUserTextFromBlock::Next(std::string_view Piece) { return std::string(Piece); }
std::string TUserTextFromBlock::End() { return {}; }

}  // namespace platform
