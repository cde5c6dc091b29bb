// Message boxes: the system's own, owned by no window so that they are
// centred on the screen, and task-modal so that the forms wait for them.
#include "toolkit/Dialogs.h"

#include "Win32Backend.h"
#include "WideText.h"
#include "toolkit/Application.h"

namespace toolkit {
namespace {

// CR LF, a lone CR and a lone LF each end a line; the box wants CR LF.
std::wstring MessageLines(std::wstring_view Text) {
    std::wstring lines;
    for (std::size_t i = 0; i < Text.size(); ++i) {
        if (Text[i] == L'\r' || Text[i] == L'\n') {
            lines += L"\r\n";
            if (Text[i] == L'\r' && i + 1 < Text.size() && Text[i + 1] == L'\n') ++i;
        } else {
            lines += Text[i];
        }
    }
    return lines;
}

}  // namespace

void ShowBox(std::wstring_view Text, UINT Icon) {
    const std::wstring title = WideFromAnsi(Application ? Application->Title : std::string());
    MessageBoxW(nullptr, MessageLines(Text).c_str(), title.c_str(), MB_OK | MB_TASKMODAL | Icon);
}

void ShowMessage(const std::string& Text) { ShowBox(WideFromAnsi(Text), 0); }

}  // namespace toolkit
