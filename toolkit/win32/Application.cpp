// The application's Win32 side: the message loop of the program's one
// thread, with the dialog manager's keys (Tab, Enter, Space) on the forms,
// waiting for the stop requests' event alongside the messages.
#include <windows.h>

#include <commctrl.h>

#include <span>

#include "Win32Backend.h"
#include "Win32Peers.h"
#include "platform/WideText_win.h"
#include "platform/Termination.h"
#include "toolkit/Application.h"

namespace toolkit {
namespace {

void Dispatch(MSG& Message) {
    HWND root = Message.hwnd ? GetAncestor(Message.hwnd, GA_ROOT) : nullptr;
    if (root && TWin32FormPeer::IsFormWindow(root) && IsDialogMessageW(root, &Message)) return;
    TranslateMessage(&Message);
    DispatchMessageW(&Message);
}

class TWin32Application : public TApplicationPeer {
public:
    // The program file's name without its folder and extension ("kyoyu").
    std::string ProgramName() const override {
        wchar_t path[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, path, MAX_PATH);
        std::wstring_view name = path;
        name.remove_prefix(name.find_last_of(L"\\/") + 1);
        return platform::AnsiFromWide(name.substr(0, name.rfind(L'.')));
    }

    void Initialize() override {
        const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES};
        InitCommonControlsEx(&controls);
    }

    int Run(std::intptr_t StopWaitable, const TNotifyEvent& OnStopRequest) override {
        const HANDLE stop = reinterpret_cast<HANDLE>(StopWaitable);
        const DWORD watched = StopWaitable == platform::kNoStopWaitable ? 0 : 1;
        for (;;) {
            // MWMO_INPUTAVAILABLE: messages already seen but left in the queue wake it too.
            const DWORD woke = MsgWaitForMultipleObjectsEx(watched, &stop, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
            if (watched && woke == WAIT_OBJECT_0) OnStopRequest();
            MSG message{};
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                if (message.message == WM_QUIT) return static_cast<int>(message.wParam);
                Dispatch(message);
            }
        }
    }
};

}  // namespace

std::unique_ptr<TApplicationPeer> MakeApplicationPeer(int& /*ArgumentCount*/, char** /*Arguments*/) {
    return std::make_unique<TWin32Application>();
}

// Windows gives a window program no options of its own.
std::string SystemOptionsHelp() { return {}; }

std::span<const TSystemOption> SystemOptions() { return {}; }

// The main form's window has gone by now; the quit ends Run's loop.
void EndLoop() { PostQuitMessage(0); }

}  // namespace toolkit
