// Forms as top-level windows of a class registered per form class, and what
// they hand the neutral form of the system's messages.
#include <algorithm>
#include <stdexcept>
#include <utility>

#include "Win32Backend.h"
#include "Win32Peers.h"
#include "platform/Messages.h"
#include "platform/WideText_win.h"
#include "toolkit/StdCtrls.h"

namespace toolkit {
namespace {

// Control ids start above the dialog manager's IDOK and IDCANCEL, which it
// sends for Enter and Escape outside a push button.
constexpr int kFirstControlId = 100;

int ColorIndex(TSystemColor Color) {
    switch (Color) {
    case TSystemColor::Window: return COLOR_BTNFACE;
    case TSystemColor::WindowText: return COLOR_WINDOWTEXT;
    case TSystemColor::Base: return COLOR_WINDOW;
    case TSystemColor::Text: return COLOR_WINDOWTEXT;
    case TSystemColor::Button: return COLOR_BTNFACE;
    case TSystemColor::ButtonText: return COLOR_BTNTEXT;
    case TSystemColor::BrightText: return COLOR_BTNHIGHLIGHT;
    case TSystemColor::Light: return COLOR_BTNHIGHLIGHT;
    case TSystemColor::Midlight: return COLOR_3DLIGHT;
    case TSystemColor::Dark: return COLOR_BTNSHADOW;
    case TSystemColor::Shadow: return COLOR_3DDKSHADOW;
    case TSystemColor::Highlight: return COLOR_HIGHLIGHT;
    case TSystemColor::HighlightedText: return COLOR_HIGHLIGHTTEXT;
    case TSystemColor::Link: return COLOR_HOTLIGHT;
    case TSystemColor::PlaceholderText: return COLOR_GRAYTEXT;
    case TSystemColor::ToolTipBase: return COLOR_INFOBK;
    case TSystemColor::ToolTipText: return COLOR_INFOTEXT;
    }
    return COLOR_BTNFACE;
}

constexpr DWORD kFormStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
constexpr DWORD kFormExStyle = WS_EX_CONTROLPARENT;

// Windows 10's functions for a window's own density, looked up when first
// used: where they are missing, the program starts all the same, with the
// screen's one density.
template <class TFunction>
TFunction* User32Function(const char* Name) {
    return reinterpret_cast<TFunction*>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), Name)));
}

int DensityOf(HWND Window) {
    static const auto getDpiForWindow = User32Function<UINT WINAPI(HWND)>("GetDpiForWindow");
    if (getDpiForWindow) return static_cast<int>(getDpiForWindow(Window));
    HDC screen = GetDC(nullptr);
    const int density = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return density;
}

// The outer frame around Client at a density.
RECT OuterFrame(RECT Client, int PixelsPerInch) {
    static const auto adjustForDpi =
        User32Function<BOOL WINAPI(RECT*, DWORD, BOOL, DWORD, UINT)>("AdjustWindowRectExForDpi");
    if (adjustForDpi)
        adjustForDpi(&Client, kFormStyle, FALSE, kFormExStyle, static_cast<UINT>(PixelsPerInch));
    else
        AdjustWindowRectEx(&Client, kFormStyle, FALSE, kFormExStyle);
    return Client;
}

int CALLBACK NoteListed(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM Listed) {
    *reinterpret_cast<bool*>(Listed) = true;
    return 0;
}

// Whether the machine has Face itself (the font mapper takes another face
// for a missing one, and reports that one's name once it is selected), and,
// where Proportional, whether it is a proportional face.
bool HasFace(HDC Screen, const std::wstring& Face, bool Proportional) {
    LOGFONTW wanted{};
    wanted.lfCharSet = SHIFTJIS_CHARSET;
    lstrcpynW(wanted.lfFaceName, Face.c_str(), LF_FACESIZE);
    bool listed = false;
    EnumFontFamiliesExW(Screen, &wanted, NoteListed, reinterpret_cast<LPARAM>(&listed), 0);
    if (!listed) return false;
    const TFontHandle font(CreateFontIndirectW(&wanted));
    const HGDIOBJ previous = SelectObject(Screen, font.get());
    wchar_t selected[LF_FACESIZE] = {};
    GetTextFaceW(Screen, LF_FACESIZE, selected);
    TEXTMETRICW metrics{};
    GetTextMetricsW(Screen, &metrics);
    SelectObject(Screen, previous);
    // The flag's name is the wrong way round: set for a proportional face.
    return lstrcmpiW(selected, Face.c_str()) == 0 && (!Proportional || (metrics.tmPitchAndFamily & TMPF_FIXED_PITCH));
}

int CALLBACK NoteProportional(const LOGFONTW* Font, const TEXTMETRICW* Metrics, DWORD, LPARAM Found) {
    if (Font->lfFaceName[0] == L'@' || !(Metrics->tmPitchAndFamily & TMPF_FIXED_PITCH)) return 1;
    *reinterpret_cast<std::wstring*>(Found) = Font->lfFaceName;
    return 0;
}

// The first proportional Japanese face the machine has, of any name; empty
// when it has none. Vertical faces ("@...") are left out.
std::wstring AnyProportionalJapaneseFace(HDC Screen) {
    LOGFONTW wanted{};
    wanted.lfCharSet = SHIFTJIS_CHARSET;
    std::wstring found;
    EnumFontFamiliesExW(Screen, &wanted, NoteProportional, reinterpret_cast<LPARAM>(&found), 0);
    return found;
}

// Windows' own Japanese interface faces, all proportional, newest first.
constexpr const wchar_t* kJapaneseInterfaceFaces[] = {L"Meiryo UI", L"Yu Gothic UI", L"MS UI Gothic"};

// The face for the description's Described (UTF-8; empty for the system's):
// Described itself where the machine has it, else the first of Windows'
// Japanese interface faces that it has, else any proportional Japanese
// face. Where the mapper would take another face for Described, it takes a
// monospaced one as often as not (Wine takes IPAGothic), whose captions
// are wider than the proportional ones the descriptions are drawn with.
// Where the machine has no proportional Japanese face at all, Described
// stays, and the captions fit by their font's height (FitCaption).
std::string ChosenFace(const std::string& Described) {
    if (Described.empty()) return Described;
    HDC screen = GetDC(nullptr);
    std::wstring face = platform::WideFromUtf8(Described);
    if (!HasFace(screen, face, false)) {
        std::wstring other;
        for (const wchar_t* candidate : kJapaneseInterfaceFaces)
            if (HasFace(screen, candidate, true)) {
                other = candidate;
                break;
            }
        if (other.empty()) other = AnyProportionalJapaneseFace(screen);
        if (!other.empty()) face = other;
    }
    ReleaseDC(nullptr, screen);
    return platform::Utf8FromWide(face);
}

// The descriptions are drawn for Japanese texts (the Shift-JIS character
// set): when the face is missing, the system takes another Japanese one.
TFontHandle MakeFont(const std::string& FontName, int Height) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    LOGFONTW font = metrics.lfMessageFont;
    if (Height > 0) font.lfHeight = -Height;
    if (!FontName.empty()) {
        const std::wstring face = platform::WideFromUtf8(FontName);
        lstrcpynW(font.lfFaceName, face.c_str(), LF_FACESIZE);
        font.lfCharSet = SHIFTJIS_CHARSET;
    }
    font.lfWeight = FW_NORMAL;
    font.lfItalic = FALSE;
    font.lfUnderline = FALSE;
    font.lfStrikeOut = FALSE;
    return TFontHandle(CreateFontIndirectW(&font));
}

std::wstring RegisterFormClass(const std::string& ClassName, WNDPROC Procedure) {
    std::wstring name = platform::WideFromUtf8(ClassName);
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW known{};
    known.cbSize = sizeof known;
    if (GetClassInfoExW(instance, name.c_str(), &known)) return name;

    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = Procedure;
    windowClass.hInstance = instance;
    // The program's icon is its first (id 1), if it has one.
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    if (!windowClass.hIcon) windowClass.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    windowClass.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                                        GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = name.c_str();
    if (!RegisterClassExW(&windowClass))
        throw std::runtime_error(platform::Filled(platform::Translated("Cannot register the window class %1"), {ClassName}));
    return name;
}

}  // namespace

TWin32FormPeer::TWin32FormPeer(TForm& Form, const TFormDescription& Description)
    : TFormPeer(Form, Description), FFontName(ChosenFace(Description.FontName)), FColor(ColorIndex(Description.Color)),
      FNextControlId(kFirstControlId) {
    const std::wstring className = RegisterFormClass(Form.ClassType().ClassName(), WindowProc);
    const TRect& outer = Description.Bounds;
    // The window procedure takes the window's handle at WM_NCCREATE. Made at
    // the described outer size; the neutral layout sizes it for its density.
    CreateWindowExW(kFormExStyle, className.c_str(), platform::WideFromUtf8(Description.Caption).c_str(), kFormStyle,
                    outer.Left, outer.Top, outer.Width, outer.Height, nullptr, nullptr, GetModuleHandleW(nullptr),
                    this);
    if (!FWindow)
        throw std::runtime_error(platform::Filled(platform::Translated("Cannot make the window of %1"), {Form.Name()}));
    // Named by its title (see TAccessibleText).
    DescribeToScreenReaders(Handle(), Description.Accessible.Description);
    FPixelsPerInch = DensityOf(Handle());
}

TWin32FormPeer::~TWin32FormPeer() {
    // The window goes without telling a peer that is going itself.
    if (FWindow) SetWindowLongPtrW(FWindow.get(), GWLP_USERDATA, 0);
}

std::string TWin32FormPeer::Caption() const { return FWindow ? platform::AnsiFromWide(WindowText(Handle())) : std::string(); }

void TWin32FormPeer::SetCaption(const std::string& Value) {
    if (FWindow) SetWindowTextW(Handle(), platform::WideFromAnsi(Value).c_str());
}

void TWin32FormPeer::SetAccessibleDescription(const std::string& Value) {
    if (FWindow) DescribeToScreenReaders(Handle(), platform::Utf8FromWide(platform::WideFromAnsi(Value)));
}

TRect TWin32FormPeer::BoundsRect() const {
    RECT outer{};
    if (FWindow) GetWindowRect(Handle(), &outer);
    return {outer.left, outer.top, outer.right - outer.left, outer.bottom - outer.top};
}

void TWin32FormPeer::Show() {
    if (!FWindow) return;
    ShowWindow(Handle(), SW_SHOWNORMAL);
    UpdateWindow(Handle());
}

bool TWin32FormPeer::Visible() const { return FWindow && IsWindowVisible(Handle()); }

bool TWin32FormPeer::HasWindow() const { return FWindow != nullptr; }

void TWin32FormPeer::Close() { FWindow.reset(); }

std::unique_ptr<TControlPeer> TWin32FormPeer::MakeControl(TControl& Control, const TControlDescription& Description) {
    std::unique_ptr<TControlPeer> control = MakeControlWindow(Control, Description, Handle(), FNextControlId++);
    SendMessageW(static_cast<TWin32ControlPeer&>(*control).Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(FFont.get()),
                 FALSE);
    FitCaption(static_cast<TWin32ControlPeer&>(*control).Handle());
    return control;
}

int TWin32FormPeer::PixelsPerInch() const { return FPixelsPerInch; }

TSize TWin32FormPeer::FrameSize(int PixelsPerInch) const {
    const RECT outer = OuterFrame({0, 0, 0, 0}, PixelsPerInch);
    return {outer.right - outer.left, outer.bottom - outer.top};
}

void TWin32FormPeer::SetClientSize(const TSize& Value) {
    const RECT outer = OuterFrame({0, 0, Value.Width, Value.Height}, FPixelsPerInch);
    SetWindowPos(Handle(), nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The controls take the new font before the old one goes.
void TWin32FormPeer::SetFontHeight(int Height) {
    const TFontHandle previous = std::exchange(FFont, MakeFont(FFontName, Height));
    for (const auto& component : FForm.Components())
        if (HWND control = HandleOf(*component))
            SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(FFont.get()), TRUE);
    for (const auto& component : FForm.Components())
        if (HWND control = HandleOf(*component)) FitCaption(control);
}

// A push button draws its focus frame 3 pixels inside its edge (a default
// button one more); its caption stays a pixel clear of it, on every side.
// Scaled with the density, as a themed button's margins are.
void TWin32FormPeer::FitCaption(HWND Control) {
    if (!dynamic_cast<TButton*>(reinterpret_cast<TControl*>(GetWindowLongPtrW(Control, GWLP_USERDATA)))) return;
    const std::wstring caption = WindowText(Control);
    RECT client{};
    GetClientRect(Control, &client);
    const int margin = MulDiv(5, FPixelsPerInch, 96);
    const TSize room{client.right - 2 * margin, client.bottom - 2 * margin};
    LOGFONTW form{};
    GetObjectW(FFont.get(), sizeof form, &form);
    HDC dc = GetDC(Control);
    const auto extentAt = [&](HFONT Font) {
        const HGDIOBJ previous = SelectObject(dc, Font);
        SIZE extent{};
        TEXTMETRICW metrics{};
        GetTextExtentPoint32W(dc, caption.c_str(), static_cast<int>(caption.size()), &extent);
        GetTextMetricsW(dc, &metrics);
        SelectObject(dc, previous);
        return TSize{extent.cx, std::max<int>(extent.cy, metrics.tmHeight)};
    };
    const int formHeight = form.lfHeight < 0 ? -form.lfHeight : form.lfHeight;
    const int height = CaptionFontHeight(formHeight, room, [&](int Height) {
        if (Height == formHeight) return extentAt(FFont.get());
        return extentAt(MakeFont(FFontName, Height).get());
    });
    ReleaseDC(Control, dc);
    // The control takes its font before the one it had goes.
    TFontHandle fitted = height == formHeight ? TFontHandle() : MakeFont(FFontName, height);
    SendMessageW(Control, WM_SETFONT, reinterpret_cast<WPARAM>(fitted ? fitted.get() : FFont.get()), TRUE);
    if (fitted)
        FCaptionFonts[Control] = std::move(fitted);
    else
        FCaptionFonts.erase(Control);
}

TWin32FormPeer* TWin32FormPeer::Of(HWND Window) {
    return Window && IsFormWindow(Window) ? reinterpret_cast<TWin32FormPeer*>(GetWindowLongPtrW(Window, GWLP_USERDATA))
                                          : nullptr;
}

// Tab and the dialog manager follow the children's z-order, and the focus
// the window starts with goes to the first (see FocusControl). A control's
// accessible label stays just before it.
void TWin32FormPeer::SetTabOrder(const std::vector<TControlPeer*>& Stops) {
    for (TControlPeer* stop : Stops) {
        auto& control = static_cast<TWin32ControlPeer&>(*stop);
        SetWindowPos(control.Handle(), HWND_BOTTOM, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOREDRAW);
        if (control.Label()) PlaceBefore(control.Label(), control.Handle());
    }
}

LRESULT CALLBACK TWin32FormPeer::WindowProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam) {
    if (Message == WM_NCCREATE) {
        auto* peer = static_cast<TWin32FormPeer*>(reinterpret_cast<CREATESTRUCTW*>(LParam)->lpCreateParams);
        SetWindowLongPtrW(Window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(peer));
        peer->FWindow.reset(Window);
    }
    auto* peer = reinterpret_cast<TWin32FormPeer*>(GetWindowLongPtrW(Window, GWLP_USERDATA));
    if (!peer) return DefWindowProcW(Window, Message, WParam, LParam);
    return peer->HandleMessage(Window, Message, WParam, LParam);
}

// Back to the control that had the focus when the form was left, else to
// the first tab stop.
void TWin32FormPeer::FocusControl(HWND Window) {
    HWND target = FFocus && IsChild(Window, FFocus) ? FFocus : GetNextDlgTabItem(Window, nullptr, FALSE);
    if (target) SetFocus(target);
}

LRESULT TWin32FormPeer::HandleMessage(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam) {
    switch (Message) {
    case WM_DPICHANGED: {
        // Moved to a screen of another density: the system's rectangle for
        // the window at the new one, then the controls and the font.
        FPixelsPerInch = LOWORD(WParam);
        const RECT& suggested = *reinterpret_cast<const RECT*>(LParam);
        SetWindowPos(Window, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                     suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
        DensityChanged();
        return 0;
    }
    case WM_SHOWWINDOW:
        // Sent before the window becomes visible, so no click can come first.
        if (WParam) Showing();
        break;
    case WM_CLOSE:
        CloseRequested();
        return 0;
    case WM_QUERYENDSESSION:
        return SessionEndQueried();
    case WM_ENDSESSION:
        SessionEnded(WParam != 0);
        return 0;
    case WM_NCDESTROY:
        // Destroyed by someone else's DestroyWindow: not destroyed again.
        SetWindowLongPtrW(Window, GWLP_USERDATA, 0);
        if (FWindow.get() == Window) (void)FWindow.release();
        break;
    case WM_ERASEBKGND: {
        RECT client;
        GetClientRect(Window, &client);
        FillRect(reinterpret_cast<HDC>(WParam), &client, GetSysColorBrush(FColor));
        return 1;
    }
    case WM_ACTIVATE:
        if (LOWORD(WParam) == WA_INACTIVE) {
            HWND focus = GetFocus();
            if (focus && IsChild(Window, focus)) FFocus = focus;
        }
        break;
    case WM_SETFOCUS:
        FocusControl(Window);
        return 0;
    case WM_COMMAND: {
        HWND sender = reinterpret_cast<HWND>(LParam);
        // The dialog manager marks a button it tabs to as the default one;
        // a click into an edit box passes it by, so the mark is taken here.
        if (HIWORD(WParam) == EN_SETFOCUS) {
            for (const auto& component : FForm.Components())
                if (dynamic_cast<TButton*>(component.get()))
                    SendMessageW(HandleOf(*component), BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
            return 0;
        }
        // Mouse, Space and (through the dialog manager) Enter all end here.
        if (HIWORD(WParam) == BN_CLICKED && sender && GetParent(sender) == Window) {
            auto* button = dynamic_cast<TButton*>(reinterpret_cast<TControl*>(GetWindowLongPtrW(sender, GWLP_USERDATA)));
            if (button) button->Click();
        }
        return 0;
    }
    }
    return DefWindowProcW(Window, Message, WParam, LParam);
}

std::unique_ptr<TFormPeer> MakeFormPeer(TForm& Form, const TFormDescription& Description) {
    return std::make_unique<TWin32FormPeer>(Form, Description);
}

std::wstring WindowText(HWND Window) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(Window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(Window, text.data(), static_cast<int>(text.size()))));
    return text;
}

bool TWin32FormPeer::IsFormWindow(HWND Window) {
    return reinterpret_cast<WNDPROC>(GetWindowLongPtrW(Window, GWLP_WNDPROC)) == &WindowProc;
}

}  // namespace toolkit
