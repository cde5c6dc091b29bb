#pragma once
// What a backend (toolkit/qt/, toolkit/win32/) does for the toolkit: only
// what its system must, making windows and controls, telling their density
// and setting their geometry, texts and font, reading XML with the system's
// reader, finding the program's resources, showing a message box and
// running the message loop. Every decision about forms, controls, their
// descriptions and the application is the neutral code's (Application.cpp,
// Forms.cpp, StdCtrls.cpp, Dialogs.cpp, FormReader.cpp,
// FormDescription.cpp), which calls the functions declared here; each
// backend defines them and derives the peers. Seen only by the toolkit and
// its backend's tests (toolkit/CMakeLists.txt). No Qt or Win32 type here.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/FormDescription.h"
#include "toolkit/Types.h"

namespace toolkit {

class TControl;
class TForm;

// --- The application ------------------------------------------------------

// The system's side of the application object, kept while it lives.
class TApplicationPeer {
public:
    virtual ~TApplicationPeer() = default;

    // The program's name, which titles the message boxes unless set.
    virtual std::string ProgramName() const = 0;
    // What the system needs set before forms are made.
    virtual void Initialize() = 0;
    // Runs the message loop until EndLoop. While it runs, OnStopRequest runs
    // on the loop's thread whenever StopWaitable (from
    // platform::StopRequestWaitable, unless kNoStopWaitable) is ready.
    virtual int Run(std::intptr_t StopWaitable, const TNotifyEvent& OnStopRequest) = 0;
};

// Made once platform::StartProgram has run: a system that starts threads
// here makes them with the stop requests blocked.
std::unique_ptr<TApplicationPeer> MakeApplicationPeer(int& ArgumentCount, char** Arguments);

// Makes Run return once the message being handled is done.
void EndLoop();

// --- Forms and controls -----------------------------------------------------

// A control's window, on its form's window. A control's peer goes before its
// form's (see ~TForm).
class TControlPeer {
public:
    virtual ~TControlPeer() = default;

    // Within the form's client area.
    virtual TRect BoundsRect() const = 0;
    virtual void SetBoundsRect(const TRect& Value) = 0;
    // An edit box's text, a button's caption, as the system's multi-byte text.
    virtual std::string Text() const = 0;
    virtual void SetText(const std::string& Value) = 0;
};

// A form's top-level window. The backend reports what the system tells the
// window through the protected members, and the neutral code (Forms.cpp)
// decides what follows.
//
// The description's pixels are drawn at its PixelsPerInch; the neutral code
// lays the form out at the window's density: the client area, every
// control's place and size and the font's height are scaled by the window's
// density over the description's, rounded to the nearest pixel. The outer
// frame's top-left stays where described: it picks the screen, and so the
// density.
class TFormPeer {
public:
    TFormPeer(TForm& Form, const TFormDescription& Description) : FForm(Form), FDescription(Description) {}
    virtual ~TFormPeer() = default;

    // As the system's multi-byte text.
    virtual std::string Caption() const = 0;
    virtual void SetCaption(const std::string& Value) = 0;
    // What screen readers say of the window after its title, in place of the
    // description's text; Value is in the encoding of the user's messages
    // (platform/base/Messages.h).
    virtual void SetAccessibleDescription(const std::string& Value) = 0;
    // The outer frame on the screen, title bar included.
    virtual TRect BoundsRect() const = 0;
    virtual void Show() = 0;
    virtual bool Visible() const = 0;
    // False once the window is gone for good, where closing destroys it.
    virtual bool HasWindow() const = 0;
    // Closes the window once the close question has said yes.
    virtual void Close() = 0;

    // Makes the window of Control, of the description's class, on this one,
    // with its text and accessible texts.
    virtual std::unique_ptr<TControlPeer> MakeControl(TControl& Control, const TControlDescription& Description) = 0;
    // Tab goes round Stops in this order, and the window starts with the
    // focus on the first.
    virtual void SetTabOrder(const std::vector<TControlPeer*>& Stops) = 0;

    // The window's density in pixels per inch; 96 where the system scales
    // the window's pixels itself.
    virtual int PixelsPerInch() const = 0;
    // How much wider and higher than the client area the outer frame is at
    // a density (title bar and borders); zero while the system has not
    // framed the window yet.
    virtual TSize FrameSize(int PixelsPerInch) const = 0;
    // The client area's size; the outer frame's top-left stays.
    virtual void SetClientSize(const TSize& Value) = 0;
    // The controls' font: the description's face at Height pixels, or the
    // system's own height when Height is 0.
    virtual void SetFontHeight(int Height) = 0;

    // A rectangle of the description at the window's density.
    TRect Scaled(const TRect& Described) const;
    // The font at the window's density; before the controls are made, so
    // that they lay their texts out once.
    void ScaleFont();
    // The client area at the window's density, once the controls are made.
    void ScaleClientArea();

protected:
    // The client area's size at the window's density, for a frame Frame
    // larger than the client area at the description's density: the
    // description gives the outer frame.
    TSize ScaledClientSize(const TSize& Frame) const;
    // The window's density has changed and the system has given the window
    // its new outer frame: the font and the controls follow.
    void DensityChanged();

    // The window is about to become visible, before any input can reach it.
    void Showing();
    // The user or the system asks the window to close (its close button).
    void CloseRequested();
    // The session is about to end; true when the form agrees.
    bool SessionEndQueried();
    // The session ends now (Ending), or was called off. The process may end
    // when this returns.
    void SessionEnded(bool Ending);

    TForm& FForm;

private:
    const TFormDescription FDescription;
    bool FShown = false;
    bool FSessionAgreed = false;
};

// Makes the window of Form, already bound to Description, with its frame,
// caption, colour, font and accessible texts; not yet shown, without controls.
std::unique_ptr<TFormPeer> MakeFormPeer(TForm& Form, const TFormDescription& Description);

// --- Descriptions and message boxes -----------------------------------------

// Where the system's XML reader found a description not well-formed.
struct TXmlError {
    int Line = 0;
    std::string Reason;  // empty when the reader gives none
};

// Hands Builder the elements and texts of Description (UTF-8 XML) as the
// system's reader finds them.
std::optional<TXmlError> ReadXml(std::string_view Description, TDescriptionBuilder& Builder);

// The bytes of the program's resource Name, if it has one.
std::optional<std::string> ReadResource(const std::string& Name);

enum class TMessageKind { Plain, Error };

// A modal box with one OK button, owned by Owner's window, or by no window
// when Owner is null, and placed by PlaceBox; at least BoxWidthForTitle wide.
// Text is the system's multi-byte text; each LF ends a line.
void ShowMessageBox(const std::string& Title, const std::string& Text, TMessageKind Kind, TFormPeer* Owner);

// The form whose window is this program's active one, if any.
TFormPeer* ActiveFormPeer();

// --- What the neutral code gives the backends -------------------------------

// Shows Text in a message box titled with the application's title; CR LF,
// CR and LF each end a line.
void ShowBox(const std::string& Text, TMessageKind Kind);

// The height of a control's font for its caption: Height, the form's font
// at the window's density, when the caption fits there, else the largest
// below it at which it does (1 at the least). ExtentAt measures the caption
// in the font at a height; Room is what the control leaves for it, clear of
// its border and focus frame. Nothing else changes: the described places
// and sizes stay.
int CaptionFontHeight(int Height, const TSize& Room, const std::function<TSize(int Height)>& ExtentAt);

// Where a box of outer size Box goes: centred on Around (its owner's outer
// frame, or Screen for a box without an owner), and moved within Screen, the
// work area of the screen it shows on, where it would stick out.
TRect PlaceBox(const TSize& Box, const TRect& Around, const TRect& Screen);

// How wide a box must be for a window manager to show its title, TitleWidth
// pixels in a font LineHeight pixels high, beside the title bar's icon and
// buttons; no wider than ScreenWidth, the work area's width.
int BoxWidthForTitle(int TitleWidth, int LineHeight, int ScreenWidth);

// Inside a catch block, or a terminate handler while an exception is being
// handled: what the exception says.
std::string HandledExceptionText();

// How reading or binding a description fails (see FormReader.h): throws
// std::runtime_error with Message, which names what does not fit.
[[noreturn]] void FailDescription(const std::string& Message);

}  // namespace toolkit
