// Edit boxes and push buttons as the system's EDIT and BUTTON controls.
#include <stdexcept>

#include "Win32Backend.h"
#include "Win32Peers.h"
#include "platform/Messages.h"
#include "platform/WideText_win.h"
#include "toolkit/StdCtrls.h"

namespace toolkit {

// Creates the child window behind a control and hands it over in a peer, which then reads and
// changes that window through its handle. The peer keeps no copy of text or bounds: each getter
// asks the window, so what a user typed is seen at once. Both setters end by having the parent
// form refit the caption's font, and skip that when the parent is no form's window.
std::unique_ptr<TControlPeer> MakeControlWindow(TControl& Control, const TControlDescription& Description,
                                                HWND Parent, int Id) {
    // Any kind other than Edit becomes a push button.
    const bool edit = KindOf(Control) == TControlKind::Edit;
    const DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (edit ? DWORD{ES_AUTOHSCROLL} : DWORD{BS_PUSHBUTTON});
    const TRect& bounds = Description.Bounds;
    // For a child window the menu argument carries the command id, widened to pointer size first.
    // The handle owns the window from here, so an exception further down destroys it.
    TWindowHandle window(CreateWindowExW(edit ? WS_EX_CLIENTEDGE : 0, edit ? L"EDIT" : L"BUTTON",
                                         platform::WideFromUtf8(Description.Text).c_str(), style, bounds.Left, bounds.Top,
                                         bounds.Width, bounds.Height, Parent,
                                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(Id)), GetModuleHandleW(nullptr),
                                         nullptr));
    if (!window) throw std::runtime_error(platform::Filled(platform::Translated("Cannot make the window of %1"), {Control.Name()}));
    // The form finds the control of a BN_CLICKED here.
    SetWindowLongPtrW(window.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&Control));
    TWindowHandle label = MakeAccessibleLabel(Description.Accessible.Name, window.get());
    DescribeToScreenReaders(window.get(), Description.Accessible.Description);
    return std::make_unique<TWin32ControlPeer>(std::move(window), std::move(label));
}

TRect TWin32ControlPeer::BoundsRect() const {
    RECT bounds{};
    GetWindowRect(Handle(), &bounds);
    // Turns screen coordinates into the parent's client ones, taking the RECT as two points. With
    // the client origin at (100, 200), corners (110, 220) and (185, 245) become (10, 20) and (85,
    // 45), returned as 10, 20, 75, 25.
    MapWindowPoints(nullptr, GetParent(Handle()), reinterpret_cast<POINT*>(&bounds), 2);
    return {bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top};
}

void TWin32ControlPeer::SetBoundsRect(const TRect& Value) {
    // Takes parent client coordinates, the same as BoundsRect returns.
    MoveWindow(Handle(), Value.Left, Value.Top, Value.Width, Value.Height, TRUE);
    // A button's caption may need another font at its new size.
    if (TWin32FormPeer* form = TWin32FormPeer::Of(GetParent(Handle()))) form->FitCaption(Handle());
}

std::string TWin32ControlPeer::Text() const { return platform::AnsiFromWide(WindowText(Handle())); }

void TWin32ControlPeer::SetText(const std::string& Value) {
    // Value is in the ANSI code page, unlike the UTF-8 description text the window was made with.
    SetWindowTextW(Handle(), platform::WideFromAnsi(Value).c_str());
    // So may its new caption.
    if (TWin32FormPeer* form = TWin32FormPeer::Of(GetParent(Handle()))) form->FitCaption(Handle());
}

}  // namespace toolkit
