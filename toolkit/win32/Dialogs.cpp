// Message boxes: the system's own, owned by their form's window, which waits
// for them (without an owner, task-modal: every form waits), and placed as
// the neutral code says. The system centres every box on the screen and
// sizes it to its text alone, so a hook widens and places it once it has
// laid itself out (its WM_INITDIALOG), before it shows.
#include <string_view>
#include <utility>

#include "Win32Backend.h"
#include "Win32Peers.h"
#include "platform/WideText_win.h"

namespace toolkit {
namespace {

TRect ToRect(const RECT& Rect) { return {Rect.left, Rect.top, Rect.right - Rect.left, Rect.bottom - Rect.top}; }

// The work area of the screen Window is on.
RECT WorkArea(HWND Window) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(Window, MONITOR_DEFAULTTONEAREST), &monitor);
    return monitor.rcWork;
}

// The width that shows Title in the title bar's font.
int WidthForTitle(HWND Box, HWND Owner, const std::wstring& Title) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    HFONT font = CreateFontIndirectW(&metrics.lfCaptionFont);
    HDC context = GetDC(Box);
    HGDIOBJ previous = SelectObject(context, font);
    SIZE extent{};
    GetTextExtentPoint32W(context, Title.c_str(), static_cast<int>(Title.size()), &extent);
    TEXTMETRICW text{};
    GetTextMetricsW(context, &text);
    SelectObject(context, previous);
    ReleaseDC(Box, context);
    DeleteObject(font);
    const RECT work = WorkArea(Owner ? Owner : Box);
    return BoxWidthForTitle(extent.cx, text.tmHeight, work.right - work.left);
}

// Widens Box to show its title, its contents moved along to stay centred.
void FitTitle(HWND Box, HWND Owner) {
    RECT outer{};
    GetWindowRect(Box, &outer);
    const int wider = WidthForTitle(Box, Owner, WindowText(Box)) - (outer.right - outer.left);
    if (wider <= 0) return;
    for (HWND child = GetWindow(Box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        RECT place{};
        GetWindowRect(child, &place);
        MapWindowPoints(nullptr, Box, reinterpret_cast<POINT*>(&place), 2);
        SetWindowPos(child, nullptr, place.left + wider / 2, place.top, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
    }
    SetWindowPos(Box, nullptr, 0, 0, outer.right - outer.left + wider, outer.bottom - outer.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
}

void Place(HWND Box, HWND Owner) {
    const RECT work = WorkArea(Owner ? Owner : Box);
    RECT around = work;
    if (Owner) GetWindowRect(Owner, &around);
    RECT outer{};
    GetWindowRect(Box, &outer);
    const TRect place = PlaceBox({outer.right - outer.left, outer.bottom - outer.top}, ToRect(around), ToRect(work));
    SetWindowPos(Box, nullptr, place.Left, place.Top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The box this thread is opening: its owner, and the hook until it has
// placed it. Globals because the hook's procedure is given nothing of ours;
// per thread, because a hook sees its own thread's windows only.
thread_local HWND opening = nullptr;
thread_local HHOOK placing = nullptr;

LRESULT CALLBACK PlaceWhenLaidOut(int Code, WPARAM WParam, LPARAM LParam) {
    if (Code != HC_ACTION || !placing) return CallNextHookEx(nullptr, Code, WParam, LParam);
    const auto& call = *reinterpret_cast<const CWPRETSTRUCT*>(LParam);
    wchar_t className[8] = {};
    if (call.message == WM_INITDIALOG && GetClassNameW(call.hwnd, className, 8) &&
        std::wstring_view(className) == L"#32770") {
        FitTitle(call.hwnd, opening);
        Place(call.hwnd, opening);
        UnhookWindowsHookEx(std::exchange(placing, nullptr));
    }
    return CallNextHookEx(nullptr, Code, WParam, LParam);
}

}  // namespace

void ShowMessageBox(const std::string& Title, const std::string& Text, TMessageKind Kind, TFormPeer* Owner) {
    // The box ends a line at CR LF.
    std::wstring lines;
    for (const wchar_t c : platform::WideFromAnsi(Text)) {
        if (c == L'\n') lines += L'\r';
        lines += c;
    }
    opening = Owner ? static_cast<TWin32FormPeer*>(Owner)->Handle() : nullptr;
    placing = SetWindowsHookExW(WH_CALLWNDPROCRET, PlaceWhenLaidOut, nullptr, GetCurrentThreadId());
    MessageBoxW(opening, lines.c_str(), platform::WideFromAnsi(Title).c_str(),
                MB_OK | MB_TASKMODAL | (Kind == TMessageKind::Error ? MB_ICONERROR : 0));
    if (placing) UnhookWindowsHookEx(std::exchange(placing, nullptr));
}

TFormPeer* ActiveFormPeer() { return TWin32FormPeer::Of(GetActiveWindow()); }

}  // namespace toolkit
