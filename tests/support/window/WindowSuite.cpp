/*
 * Gives window tests an application object, measures how controls draw themselves, and answers
 * message boxes from a second thread. DrawingOf has a button paint itself three times into memory
 * and compares the pictures pixel by pixel, so what it finds does not depend on what the screen
 * shows. The message catcher looks through the top-level windows from its construction to its
 * destruction; it notes each box it finds under a mutex, then presses OK, so a test can read the
 * notes while the thread runs.
 */
#include "WindowSuite.h"

#include <algorithm>
#include <cstdint>

#include "platform/Termination.h"

toolkit::TApplication* WindowSuite::FApplication = nullptr;

void WindowSuite::SetUpTestSuite() {
    // Static, so that the arguments are still there while the application object, which outlives
    // this call, exists.
    static int argc = 1;
    static char name[] = "kyoyu_window_suite";
    static char* argv[] = {name, nullptr};
    platform::StartProgram();
    FApplication = new toolkit::TApplication(argc, argv);
    ASSERT_TRUE(FApplication->Initialize());
}

void WindowSuite::TearDownTestSuite() { delete FApplication; }

std::wstring TextOf(HWND Window) {
    wchar_t text[512] = {};
    // For a window of this process this sends WM_GETTEXT, so a call from another thread waits
    // until the window's own thread handles messages.
    GetWindowTextW(Window, text, 512);
    return text;
}

namespace {

// The button's client area as it paints it, one pixel each.
std::vector<std::uint32_t> PaintedPixels(HWND Button, const SIZE& Size) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = Size.cx;
    info.bmiHeader.biHeight = -Size.cy;  // top row first
    info.bmiHeader.biPlanes = 1;
    // At 32 bits a pixel the rows have no padding, so pixel (x, y) is at y * cx + x.
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    HDC dc = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    const HGDIOBJ previous = SelectObject(dc, bitmap);
    SendMessageW(Button, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT | PRF_ERASEBKGND);
    // GDI may still hold drawing calls back; they must be carried out before the bits are read
    // directly.
    GdiFlush();
    const auto* first = static_cast<const std::uint32_t*>(bits);
    // Copied out, because the bits go away with the bitmap.
    std::vector<std::uint32_t> pixels(first, first + Size.cx * Size.cy);
    SelectObject(dc, previous);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return pixels;
}

// Where One and Other differ; Dotted, only the pixels whose four
// neighbours do not: a focus frame is a dotted line (the system inverts
// every other pixel), where the button's edge, which may change with the
// focus as well, is drawn in solid lines.
RECT Differing(const std::vector<std::uint32_t>& One, const std::vector<std::uint32_t>& Other, const SIZE& Size,
               bool Dotted) {
    const auto differs = [&](LONG X, LONG Y) {
        // Outside the picture nothing differs, so a dotted pixel on the very edge still counts.
        if (X < 0 || Y < 0 || X >= Size.cx || Y >= Size.cy) return false;
        const auto at = static_cast<std::size_t>(Y * Size.cx + X);
        return One[at] != Other[at];
    };
    // Starts inside out, so that without a difference right stays -1, below left. A single pixel
    // at (3, 5) gives 3, 5, 3, 5. With Dotted, differing pixels at x = 2, 4 and 6 of a row all
    // count, while 2, 3 and 4 side by side rule each other out.
    RECT found{Size.cx, Size.cy, -1, -1};
    for (LONG y = 0; y < Size.cy; ++y)
        for (LONG x = 0; x < Size.cx; ++x)
            if (differs(x, y) && !(Dotted && (differs(x - 1, y) || differs(x + 1, y) || differs(x, y - 1) ||
                                             differs(x, y + 1)))) {
                found.left = std::min(found.left, x);
                found.top = std::min(found.top, y);
                found.right = std::max(found.right, x);
                found.bottom = std::max(found.bottom, y);
            }
    return found;
}

int CALLBACK NoteListed(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM Listed) {
    *reinterpret_cast<bool*>(Listed) = true;
    // Zero ends the enumeration: one match is enough.
    return 0;
}

}  // namespace

void ExpectDescribedOrProportionalFace(HWND Control, const std::wstring& Described) {
    // A control that uses the system font answers null, and the check on GetObjectW then fails.
    const auto font = reinterpret_cast<HFONT>(SendMessageW(Control, WM_GETFONT, 0, 0));
    LOGFONTW logical{};
    ASSERT_TRUE(GetObjectW(font, sizeof logical, &logical));
    HDC dc = GetDC(Control);
    LOGFONTW wanted{};
    // With a face name set, only that face is listed, and only if it has this character set.
    wanted.lfCharSet = SHIFTJIS_CHARSET;
    lstrcpynW(wanted.lfFaceName, Described.c_str(), LF_FACESIZE);
    bool listed = false;
    EnumFontFamiliesExW(dc, &wanted, NoteListed, reinterpret_cast<LPARAM>(&listed), 0);
    const HGDIOBJ previous = SelectObject(dc, font);
    wchar_t face[LF_FACESIZE] = {};
    GetTextFaceW(dc, LF_FACESIZE, face);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, previous);
    ReleaseDC(Control, dc);
    // Both or neither: the font must name the described face if it is listed, and must not if it
    // is missing.
    EXPECT_EQ(std::wstring(logical.lfFaceName) == Described, listed) << "the described face where the machine has it";
    EXPECT_EQ(std::wstring(face), std::wstring(logical.lfFaceName)) << "the face asked for, not a stand-in";
    EXPECT_TRUE(metrics.tmPitchAndFamily & TMPF_FIXED_PITCH) << "a proportional face (the flag is named the wrong way round)";
}

TButtonDrawing DrawingOf(HWND Button) {
    RECT client{};
    GetClientRect(Button, &client);
    const SIZE size{client.right, client.bottom};
    const std::wstring caption = TextOf(Button);
    // Focus frames show, as after a key press, not only after a click.
    SendMessageW(Button, WM_UPDATEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
    // Sent straight to the button, so it paints as unfocused without the real focus moving.
    SendMessageW(Button, WM_KILLFOCUS, 0, 0);
    const auto captioned = PaintedPixels(Button, size);
    SetWindowTextW(Button, L"");
    const auto bare = PaintedPixels(Button, size);
    // The caption goes back before the focused picture is taken, so that this one differs from the
    // first by the focus alone.
    SetWindowTextW(Button, caption.c_str());
    SendMessageW(Button, WM_SETFOCUS, 0, 0);
    const auto focused = PaintedPixels(Button, size);
    SendMessageW(Button, WM_KILLFOCUS, 0, 0);
    return {Differing(captioned, bare, size, false), Differing(focused, captioned, size, true)};
}

// FThread is the last member declared, so the flag, the mutex and the list exist before Watch
// starts using them.
TMessageCatcher::TMessageCatcher() : FThread([this] { Watch(); }) {}

TMessageCatcher::~TMessageCatcher() {
    FDone = true;
    // The thread uses the other members and must have ended before they are destroyed.
    FThread.join();
}

std::vector<TMessageCatcher::TBox> TMessageCatcher::Boxes() {
    std::lock_guard<std::mutex> lock(FMutex);
    return FBoxes;
}

void TMessageCatcher::Watch() {
    while (!FDone) {
        EnumWindows(&TMessageCatcher::Visit, reinterpret_cast<LPARAM>(this));
        // A box may be up for about this long before it is noticed, and Seen is the time of
        // noticing.
        Sleep(20);
    }
}

BOOL CALLBACK TMessageCatcher::Visit(HWND Window, LPARAM Self) {
    DWORD process = 0;
    GetWindowThreadProcessId(Window, &process);
    wchar_t className[32] = {};
    GetClassNameW(Window, className, 32);
    // #32770 is the window class of dialogs, message boxes among them. TRUE goes on to the next
    // window.
    if (process != GetCurrentProcessId() || std::wstring(className) != L"#32770" || !IsWindowVisible(Window))
        return TRUE;
    auto* self = reinterpret_cast<TMessageCatcher*>(Self);
    TBox box{TextOf(Window), TextOf(GetDlgItem(Window, 0xFFFF)), {}, GetWindow(Window, GW_OWNER), false,
             std::chrono::steady_clock::now()};
    GetWindowRect(Window, &box.Bounds);
    HWND icon = GetDlgItem(Window, 0x0440);
    box.Icon = icon && SendMessageW(icon, STM_GETICON, 0, 0) != 0;
    {
        // Held only for the push, so that Boxes does not have to wait until the box has closed.
        std::lock_guard<std::mutex> lock(self->FMutex);
        self->FBoxes.push_back(box);
    }
    // Posted, not sent: the box's own thread handles the click in its message loop while this one
    // goes on.
    PostMessageW(Window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    // One answer per box: wait until it has gone.
    while (IsWindow(Window) && IsWindowVisible(Window)) Sleep(5);
    return TRUE;
}
