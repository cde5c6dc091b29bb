#pragma once
// The Win32 side of forms and controls: the windows behind them. Only the
// Win32 backend includes this header.

#include <windows.h>

#include "toolkit/Controls.h"
#include "toolkit/Forms.h"

namespace toolkit {

// A control's child window. It goes with its form's window, which destroys
// its children.
class TControlPeer {
public:
    HWND Handle = nullptr;
};

// A form's top-level window, its font and its colour; destroys both.
class TFormPeer {
public:
    TFormPeer() = default;
    TFormPeer(const TFormPeer&) = delete;
    TFormPeer& operator=(const TFormPeer&) = delete;
    ~TFormPeer();

    HWND Handle = nullptr;        // null again once the window is destroyed
    HFONT Font = nullptr;         // the description's font, for every control
    int Color = COLOR_BTNFACE;    // a system colour index, for the background
    HWND Focus = nullptr;         // the control that had the focus when the form was left
    bool Shown = false;           // OnShow has fired
    bool SessionAsked = false;    // a shutdown's close question was answered yes
};

// The window of Control, or null before the backend has made it.
inline HWND HandleOf(const TControl& Control) { return Control.Peer() ? Control.Peer()->Handle : nullptr; }
inline HWND HandleOf(const TForm& Form) { return Form.Peer() ? Form.Peer()->Handle : nullptr; }

}  // namespace toolkit
