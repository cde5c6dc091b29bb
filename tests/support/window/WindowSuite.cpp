#include "WindowSuite.h"

toolkit::TApplication* WindowSuite::FApplication = nullptr;

void WindowSuite::SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "kyoyu_window_suite";
    static char* argv[] = {name, nullptr};
    FApplication = new toolkit::TApplication(argc, argv);
    FApplication->Initialize();
}

void WindowSuite::TearDownTestSuite() { delete FApplication; }

std::wstring TextOf(HWND Window) {
    wchar_t text[512] = {};
    GetWindowTextW(Window, text, 512);
    return text;
}

TMessageCatcher::TMessageCatcher() : FThread([this] { Watch(); }) {}

TMessageCatcher::~TMessageCatcher() {
    FDone = true;
    FThread.join();
}

std::vector<TMessageCatcher::TBox> TMessageCatcher::Boxes() {
    std::lock_guard<std::mutex> lock(FMutex);
    return FBoxes;
}

void TMessageCatcher::Watch() {
    while (!FDone) {
        EnumWindows(&TMessageCatcher::Visit, reinterpret_cast<LPARAM>(this));
        Sleep(20);
    }
}

BOOL CALLBACK TMessageCatcher::Visit(HWND Window, LPARAM Self) {
    DWORD process = 0;
    GetWindowThreadProcessId(Window, &process);
    wchar_t className[32] = {};
    GetClassNameW(Window, className, 32);
    if (process != GetCurrentProcessId() || std::wstring(className) != L"#32770" || !IsWindowVisible(Window))
        return TRUE;
    auto* self = reinterpret_cast<TMessageCatcher*>(Self);
    TBox box{TextOf(Window), TextOf(GetDlgItem(Window, 0xFFFF)), {}, GetWindow(Window, GW_OWNER), false,
             std::chrono::steady_clock::now()};
    GetWindowRect(Window, &box.Bounds);
    HWND icon = GetDlgItem(Window, 0x0440);
    box.Icon = icon && SendMessageW(icon, STM_GETICON, 0, 0) != 0;
    {
        std::lock_guard<std::mutex> lock(self->FMutex);
        self->FBoxes.push_back(box);
    }
    PostMessageW(Window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    // One answer per box: wait until it has gone.
    while (IsWindow(Window) && IsWindowVisible(Window)) Sleep(5);
    return TRUE;
}
