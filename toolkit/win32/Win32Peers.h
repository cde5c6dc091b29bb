#pragma once
// The Win32 side of forms and controls: the windows behind them. The Win32
// backend includes this header, and so do its tests, to look at the windows.

#include <windows.h>

#include <map>
#include <memory>
#include <type_traits>

#include "toolkit/Backend.h"
#include "toolkit/Controls.h"
#include "toolkit/Forms.h"

namespace toolkit {

struct TWindowDestroyer {
    void operator()(HWND Window) const { DestroyWindow(Window); }
};
// A window, destroyed with its owner.
using TWindowHandle = std::unique_ptr<std::remove_pointer_t<HWND>, TWindowDestroyer>;

struct TFontDeleter {
    void operator()(HFONT Font) const { DeleteObject(Font); }
};
// A font, deleted with its owner.
using TFontHandle = std::unique_ptr<std::remove_pointer_t<HFONT>, TFontDeleter>;

// A control's child window (StdCtrls.cpp), with the hidden label that names
// it to screen readers when its description gives it an accessible name.
class TWin32ControlPeer : public TControlPeer {
public:
    TWin32ControlPeer(TWindowHandle Window, TWindowHandle Label)
        : FWindow(std::move(Window)), FLabel(std::move(Label)) {}

    HWND Handle() const { return FWindow.get(); }
    // Null without an accessible name.
    HWND Label() const { return FLabel.get(); }

    TRect BoundsRect() const override;
    void SetBoundsRect(const TRect& Value) override;
    std::string Text() const override;
    void SetText(const std::string& Value) override;

private:
    TWindowHandle FWindow;
    TWindowHandle FLabel;
};

// A form's top-level window, of a class registered per form class
// ("TFrameForm"), with the description's font and colour, at its own
// density (Forms.cpp).
class TWin32FormPeer : public TFormPeer {
public:
    TWin32FormPeer(TForm& Form, const TFormDescription& Description);
    ~TWin32FormPeer() override;

    // Null once the window is destroyed.
    HWND Handle() const { return FWindow.get(); }

    // True when Window is the top-level window of a form.
    static bool IsFormWindow(HWND Window);
    // The peer of a form's top-level window; null for any other window.
    static TWin32FormPeer* Of(HWND Window);

    // Gives the button Control, on this form, its caption's font: the
    // form's, or a lower one where the caption would otherwise cross the
    // button's focus frame. Any other control keeps the form's font.
    void FitCaption(HWND Control);

    std::string Caption() const override;
    void SetCaption(const std::string& Value) override;
    void SetAccessibleDescription(const std::string& Value) override;
    TRect BoundsRect() const override;
    void Show() override;
    bool Visible() const override;
    bool HasWindow() const override;
    void Close() override;
    std::unique_ptr<TControlPeer> MakeControl(TControl& Control, const TControlDescription& Description) override;
    void SetTabOrder(const std::vector<TControlPeer*>& Stops) override;
    int PixelsPerInch() const override;
    TSize FrameSize(int PixelsPerInch) const override;
    void SetClientSize(const TSize& Value) override;
    void SetFontHeight(int Height) override;

private:
    static LRESULT CALLBACK WindowProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam);
    LRESULT HandleMessage(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam);
    void FocusControl(HWND Window);

    // Declared before the window, which uses them until it is destroyed.
    TFontHandle FFont;
    std::map<HWND, TFontHandle> FCaptionFonts;  // the buttons' lower fonts, where a caption needs one
    TWindowHandle FWindow;
    std::string FFontName;  // the face taken for the description's (UTF-8); empty for the system's face
    int FPixelsPerInch = 96;
    int FColor;             // a system colour index, for the background
    HWND FFocus = nullptr;  // the control that had the focus when the form was left
    int FNextControlId;
};

// The window of Control or Form, or null before the backend has made it.
inline HWND HandleOf(const TControl& Control) {
    return Control.Peer() ? static_cast<const TWin32ControlPeer*>(Control.Peer())->Handle() : nullptr;
}
inline HWND HandleOf(const TForm& Form) {
    return Form.Peer() ? static_cast<const TWin32FormPeer*>(Form.Peer())->Handle() : nullptr;
}

}  // namespace toolkit
