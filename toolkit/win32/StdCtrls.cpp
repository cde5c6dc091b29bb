// Edit boxes and push buttons as the system's EDIT and BUTTON controls.
#include "toolkit/StdCtrls.h"

#include <memory>
#include <stdexcept>

#include "Win32Backend.h"
#include "Win32Peers.h"
#include "WideText.h"
#include "toolkit/Application.h"

namespace toolkit {

void MakeControlWindow(TControl& Control, const TControlDescription& Description, HWND Parent, int Id) {
    const bool edit = dynamic_cast<TEdit*>(&Control) != nullptr;
    const DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (edit ? DWORD{ES_AUTOHSCROLL} : DWORD{BS_PUSHBUTTON});
    const TRect& bounds = Description.Bounds;
    HWND window = CreateWindowExW(edit ? WS_EX_CLIENTEDGE : 0, edit ? L"EDIT" : L"BUTTON",
                                  WideFromUtf8(Description.Text).c_str(), style, bounds.Left, bounds.Top, bounds.Width,
                                  bounds.Height, Parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(Id)),
                                  GetModuleHandleW(nullptr), nullptr);
    if (!window) throw std::runtime_error("Cannot make the window of " + Control.Name());
    // The form finds the control of a BN_CLICKED here.
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&Control));
    auto peer = std::make_unique<TControlPeer>();
    peer->Handle = window;
    Control.SetPeer(std::move(peer));
}

std::string TEdit::Text() const { return AnsiFromWide(WindowText(HandleOf(*this))); }

void TEdit::SetText(const std::string& Value) { SetWindowTextW(HandleOf(*this), WideFromAnsi(Value).c_str()); }

std::string TButton::Caption() const { return AnsiFromWide(WindowText(HandleOf(*this))); }

void TButton::SetCaption(const std::string& Value) { SetWindowTextW(HandleOf(*this), WideFromAnsi(Value).c_str()); }

void TButton::Click() {
    CallHandler([this] {
        if (OnClick) OnClick();
    });
}

}  // namespace toolkit
