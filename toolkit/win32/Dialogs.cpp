// Message boxes: the system's own, owned by no window so that they are
// centred on the screen, and task-modal so that the forms wait for them.
#include "Win32Backend.h"
#include "platform/WideText_win.h"

namespace toolkit {

void ShowMessageBox(const std::string& Title, const std::string& Text, TMessageKind Kind) {
    // The box ends a line at CR LF.
    std::wstring lines;
    for (const wchar_t c : platform::WideFromAnsi(Text)) {
        if (c == L'\n') lines += L'\r';
        lines += c;
    }
    MessageBoxW(nullptr, lines.c_str(), platform::WideFromAnsi(Title).c_str(),
                MB_OK | MB_TASKMODAL | (Kind == TMessageKind::Error ? MB_ICONERROR : 0));
}

}  // namespace toolkit
