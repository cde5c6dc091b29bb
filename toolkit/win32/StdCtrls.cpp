// Edit boxes and push buttons as the system's EDIT and BUTTON controls.
#include <stdexcept>

#include "Win32Backend.h"
#include "Win32Peers.h"
#include "platform/WideText_win.h"
#include "toolkit/StdCtrls.h"

namespace toolkit {

std::unique_ptr<TControlPeer> MakeControlWindow(TControl& Control, const TControlDescription& Description,
                                                HWND Parent, int Id) {
    const bool edit = dynamic_cast<TEdit*>(&Control) != nullptr;
    const DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (edit ? DWORD{ES_AUTOHSCROLL} : DWORD{BS_PUSHBUTTON});
    const TRect& bounds = Description.Bounds;
    TWindowHandle window(CreateWindowExW(edit ? WS_EX_CLIENTEDGE : 0, edit ? L"EDIT" : L"BUTTON",
                                         platform::WideFromUtf8(Description.Text).c_str(), style, bounds.Left, bounds.Top,
                                         bounds.Width, bounds.Height, Parent,
                                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(Id)), GetModuleHandleW(nullptr),
                                         nullptr));
    if (!window) throw std::runtime_error("Cannot make the window of " + Control.Name());
    // The form finds the control of a BN_CLICKED here.
    SetWindowLongPtrW(window.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&Control));
    TWindowHandle label = MakeAccessibleLabel(Description.Accessible.Name, window.get());
    return std::make_unique<TWin32ControlPeer>(std::move(window), std::move(label));
}

// The system's accessibility proxy names an edit box (which has no caption of
// its own) after the static text just before it among its siblings, visible
// or not; so the label is made hidden, and the tab order keeps it there.
TWindowHandle MakeAccessibleLabel(const std::string& Name, HWND Control) {
    if (Name.empty()) return nullptr;
    TWindowHandle label(CreateWindowExW(0, L"STATIC", platform::WideFromUtf8(Name).c_str(), WS_CHILD | SS_NOPREFIX, 0,
                                        0, 0, 0, GetParent(Control), nullptr, GetModuleHandleW(nullptr), nullptr));
    if (!label) throw std::runtime_error("Cannot make the accessible label of a control");
    PlaceBefore(label.get(), Control);
    return label;
}

void PlaceBefore(HWND Window, HWND Next) {
    // SetWindowPos puts a window after the one it is given: after Next's
    // predecessor, or first.
    HWND previous = GetWindow(Next, GW_HWNDPREV);
    if (previous == Window) return;
    SetWindowPos(Window, previous ? previous : HWND_TOP, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOREDRAW);
}

TRect TWin32ControlPeer::BoundsRect() const {
    RECT bounds{};
    GetWindowRect(Handle(), &bounds);
    MapWindowPoints(nullptr, GetParent(Handle()), reinterpret_cast<POINT*>(&bounds), 2);
    return {bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top};
}

void TWin32ControlPeer::SetBoundsRect(const TRect& Value) {
    MoveWindow(Handle(), Value.Left, Value.Top, Value.Width, Value.Height, TRUE);
}

std::string TWin32ControlPeer::Text() const { return platform::AnsiFromWide(WindowText(Handle())); }

void TWin32ControlPeer::SetText(const std::string& Value) { SetWindowTextW(Handle(), platform::WideFromAnsi(Value).c_str()); }

}  // namespace toolkit
