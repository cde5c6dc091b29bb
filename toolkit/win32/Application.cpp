// The application object on Win32: the message loop of the program's one
// thread, with the dialog manager's keys (Tab, Enter, Space) on the forms.
#include "toolkit/Application.h"

#include <windows.h>

#include <commctrl.h>

#include <cstdlib>
#include <exception>

#include "Win32Backend.h"
#include "WideText.h"

namespace toolkit {

TApplication* Application = nullptr;

// Everything the backend keeps lives in the windows (see Win32Peers.h).
struct TApplication::TImpl {};

namespace {

// The program file's name without its folder and extension ("kyoyu").
std::string ProgramName() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring_view name = path;
    name.remove_prefix(name.find_last_of(L"\\/") + 1);
    return AnsiFromWide(name.substr(0, name.rfind(L'.')));
}

// A GUI program has no console to print to: what escapes main (a form
// description that does not fit its form) is shown before the program ends.
[[noreturn]] void ShowUncaught() {
    if (std::exception_ptr error = std::current_exception()) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& what) {
            ShowBox(WideFromAnsi(what.what()), MB_ICONERROR);
        } catch (...) {
            ShowBox(L"Unknown exception", MB_ICONERROR);
        }
    }
    std::_Exit(3);
}

}  // namespace

TApplication::TApplication(int& /*ArgumentCount*/, char** /*Arguments*/)
    : Title(ProgramName()), FImpl(std::make_unique<TImpl>()) {
    Application = this;
}

TApplication::~TApplication() {
    FForms.clear();
    Application = nullptr;
}

void TApplication::Initialize() {
    const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    std::set_terminate(ShowUncaught);
}

int TApplication::Run() {
    if (FMainForm) FMainForm->Show();
    // The main form's window posts the quit when it is destroyed.
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        HWND root = message.hwnd ? GetAncestor(message.hwnd, GA_ROOT) : nullptr;
        if (root && IsFormWindow(root) && IsDialogMessageW(root, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}

void TApplication::HandleException() {
    try {
        throw;
    } catch (const std::exception& error) {
        ShowBox(WideFromAnsi(error.what()), MB_ICONERROR);
    } catch (...) {
        ShowBox(L"Unknown exception", MB_ICONERROR);
    }
}

void TApplication::Adopt(std::unique_ptr<TForm> Form) {
    if (!FMainForm) FMainForm = Form.get();
    FForms.push_back(std::move(Form));
}

}  // namespace toolkit
