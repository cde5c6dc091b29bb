// Forms as top-level windows of a class registered per form class
// ("TFrameForm"), and what they do with the system's messages.
#include "toolkit/Forms.h"

#include <stdexcept>
#include <utility>

#include "Win32Backend.h"
#include "Win32Peers.h"
#include "WideText.h"
#include "toolkit/Application.h"
#include "toolkit/StdCtrls.h"

namespace toolkit {
namespace {

// Control ids start above the dialog manager's IDOK and IDCANCEL, which it
// sends for Enter and Escape outside a push button.
constexpr int kFirstControlId = 100;

// The palette roles a description may give as its colour, as system colours.
int ColorIndex(const std::string& Role) {
    if (Role.empty() || Role == "QPalette::Button" || Role == "QPalette::Window") return COLOR_BTNFACE;
    if (Role == "QPalette::Base") return COLOR_WINDOW;
    throw std::runtime_error("Form description: unknown colour " + Role);
}

// The descriptions are drawn for Japanese texts (the Shift-JIS character
// set): when the face is missing, the system takes another Japanese one.
HFONT MakeFont(const TFormDescription& Description) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    LOGFONTW font = metrics.lfMessageFont;
    if (Description.FontPointSize > 0) font.lfHeight = -Description.FontPixelHeight();
    if (!Description.FontName.empty()) {
        const std::wstring face = WideFromUtf8(Description.FontName);
        lstrcpynW(font.lfFaceName, face.c_str(), LF_FACESIZE);
        font.lfCharSet = SHIFTJIS_CHARSET;
    }
    font.lfWeight = FW_NORMAL;
    font.lfItalic = FALSE;
    font.lfUnderline = FALSE;
    font.lfStrikeOut = FALSE;
    return CreateFontIndirectW(&font);
}

TForm* FormOf(HWND Window) { return reinterpret_cast<TForm*>(GetWindowLongPtrW(Window, GWLP_USERDATA)); }

// The close question; a handler that throws has not agreed to the close.
bool AskClose(TForm& Form) {
    bool canClose = false;
    CallHandler([&] {
        bool answer = true;
        if (Form.OnCloseQuery) Form.OnCloseQuery(answer);
        canClose = answer;
    });
    return canClose;
}

// Back to the control that had the focus when the form was left, else to
// the first tab stop.
void FocusControl(HWND Window, TFormPeer& Peer) {
    HWND target = Peer.Focus && IsChild(Window, Peer.Focus) ? Peer.Focus : GetNextDlgTabItem(Window, nullptr, FALSE);
    if (target) SetFocus(target);
}

LRESULT HandleMessage(TForm& Form, HWND Window, UINT Message, WPARAM WParam, LPARAM LParam) {
    TFormPeer& peer = *Form.Peer();
    switch (Message) {
    case WM_SHOWWINDOW:
        // Sent before the window becomes visible, so no click can come
        // first. Later showings (after a hide) are not a new showing.
        if (WParam && !peer.Shown) {
            peer.Shown = true;
            CallHandler([&] {
                if (Form.OnShow) Form.OnShow();
            });
        }
        break;
    case WM_CLOSE:
        if (AskClose(Form)) DestroyWindow(Window);
        return 0;
    case WM_QUERYENDSESSION:
        // The shutdown's close question. When some other program calls the
        // shutdown off, the window stays, and is asked again next time.
        peer.SessionAsked = AskClose(Form);
        return peer.SessionAsked;
    case WM_ENDSESSION:
        if (!WParam) {
            peer.SessionAsked = false;
            return 0;
        }
        // The process ends when this returns; a forced shutdown sends no
        // question first, so the form is asked now, without a choice.
        if (!peer.SessionAsked) AskClose(Form);
        DestroyWindow(Window);
        return 0;
    case WM_DESTROY:
        if (Application && Application->MainForm() == &Form) PostQuitMessage(0);
        return 0;
    case WM_NCDESTROY:
        SetWindowLongPtrW(Window, GWLP_USERDATA, 0);
        peer.Handle = nullptr;
        break;
    case WM_ERASEBKGND: {
        RECT client;
        GetClientRect(Window, &client);
        FillRect(reinterpret_cast<HDC>(WParam), &client, GetSysColorBrush(peer.Color));
        return 1;
    }
    case WM_ACTIVATE:
        if (LOWORD(WParam) == WA_INACTIVE) {
            HWND focus = GetFocus();
            if (focus && IsChild(Window, focus)) peer.Focus = focus;
        }
        break;
    case WM_SETFOCUS:
        FocusControl(Window, peer);
        return 0;
    case WM_COMMAND: {
        HWND sender = reinterpret_cast<HWND>(LParam);
        // The dialog manager marks a button it tabs to as the default one;
        // a click into an edit box passes it by, so the mark is taken here.
        if (HIWORD(WParam) == EN_SETFOCUS) {
            for (const auto& component : Form.Components())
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

LRESULT CALLBACK FormProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam) {
    if (Message == WM_NCCREATE) {
        auto* form = static_cast<TForm*>(reinterpret_cast<CREATESTRUCTW*>(LParam)->lpCreateParams);
        SetWindowLongPtrW(Window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
        form->Peer()->Handle = Window;
    }
    TForm* form = FormOf(Window);
    if (!form || !form->Peer()) return DefWindowProcW(Window, Message, WParam, LParam);
    return HandleMessage(*form, Window, Message, WParam, LParam);
}

std::wstring RegisterFormClass(const std::string& ClassName) {
    std::wstring name = WideFromUtf8(ClassName);
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW known{};
    known.cbSize = sizeof known;
    if (GetClassInfoExW(instance, name.c_str(), &known)) return name;

    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = FormProc;
    windowClass.hInstance = instance;
    // The program's icon is its first (id 1), if it has one.
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    if (!windowClass.hIcon) windowClass.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    windowClass.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                                        GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = name.c_str();
    if (!RegisterClassExW(&windowClass))
        throw std::runtime_error("Cannot register the window class " + ClassName);
    return name;
}

// Tab and the dialog manager follow the children's z-order.
void ApplyTabOrder(const TForm& Form, const TFormDescription& Description) {
    for (const std::string& stop : Description.TabOrder)
        SetWindowPos(HandleOf(*Form.FindComponent(stop)), HWND_BOTTOM, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOREDRAW);
}

}  // namespace

TFormPeer::~TFormPeer() {
    if (Handle) DestroyWindow(Handle);
    if (Font) DeleteObject(Font);
}

std::wstring WindowText(HWND Window) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(Window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(Window, text.data(), static_cast<int>(text.size()))));
    return text;
}

bool IsFormWindow(HWND Window) {
    return reinterpret_cast<WNDPROC>(GetWindowLongPtrW(Window, GWLP_WNDPROC)) == FormProc;
}

void MakeFormWindow(TForm& Form, const TFormDescription& Description) {
    auto owned = std::make_unique<TFormPeer>();
    TFormPeer& peer = *owned;
    peer.Color = ColorIndex(Description.Color);
    const std::wstring className = RegisterFormClass(Form.ClassType().ClassName());
    Form.SetPeer(std::move(owned));

    peer.Font = MakeFont(Description);
    const TRect& outer = Description.Bounds;
    CreateWindowExW(WS_EX_CONTROLPARENT, className.c_str(), WideFromUtf8(Description.Caption).c_str(),
                    WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, outer.Left, outer.Top, outer.Width, outer.Height,
                    nullptr, nullptr, GetModuleHandleW(nullptr), &Form);
    if (!peer.Handle) throw std::runtime_error("Cannot make the window of " + Form.Name());

    int id = kFirstControlId;
    for (const TControlDescription& control : Description.Controls) {
        TControl& component = *Form.FindComponent(control.Name);
        MakeControlWindow(component, control, peer.Handle, id++);
        SendMessageW(HandleOf(component), WM_SETFONT, reinterpret_cast<WPARAM>(peer.Font), FALSE);
    }
    ApplyTabOrder(Form, Description);
}

// --- TForm ----------------------------------------------------------------

TForm::TForm() = default;

TForm::~TForm() {
    // The window first: its children are the controls' windows.
    FPeer.reset();
    FComponents.clear();
}

std::string TForm::Caption() const { return HandleOf(*this) ? AnsiFromWide(WindowText(HandleOf(*this))) : std::string(); }

void TForm::SetCaption(const std::string& Value) {
    if (HandleOf(*this)) SetWindowTextW(HandleOf(*this), WideFromAnsi(Value).c_str());
}

TRect TForm::BoundsRect() const {
    RECT outer{};
    if (HandleOf(*this)) GetWindowRect(HandleOf(*this), &outer);
    return {outer.left, outer.top, outer.right - outer.left, outer.bottom - outer.top};
}

void TForm::Show() {
    if (!HandleOf(*this)) return;
    ShowWindow(HandleOf(*this), SW_SHOWNORMAL);
    UpdateWindow(HandleOf(*this));
}

bool TForm::Visible() const { return HandleOf(*this) && IsWindowVisible(HandleOf(*this)); }

bool TForm::Close() {
    if (HandleOf(*this)) SendMessageW(HandleOf(*this), WM_CLOSE, 0, 0);
    return !HandleOf(*this);
}

void TForm::SetPeer(std::unique_ptr<TFormPeer> Peer) { FPeer = std::move(Peer); }

// --- TControl -------------------------------------------------------------

TControl::TControl(std::string Name) : FName(std::move(Name)) {}

TControl::~TControl() = default;

TRect TControl::BoundsRect() const {
    RECT bounds{};
    HWND window = HandleOf(*this);
    if (!window) return {};
    GetWindowRect(window, &bounds);
    MapWindowPoints(nullptr, GetParent(window), reinterpret_cast<POINT*>(&bounds), 2);
    return {bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top};
}

void TControl::SetPeer(std::unique_ptr<TControlPeer> Peer) { FPeer = std::move(Peer); }

}  // namespace toolkit
