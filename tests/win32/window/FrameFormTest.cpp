// The program's window, TFrameForm from its own description, with the
// program's resources (app/Frame.rc, manifest included), under Wine: its
// layout at the session's density (DensityTest.sh runs the layout cases at
// 96, 120 and 144 dpi, KYOYU_DENSITY naming the one set), at a density it
// is moved to, a typed character beyond the Basic Multilingual Plane stored
// as one "?", and a click that answers within about a second while another
// process holds the block's text.
#include <gtest/gtest.h>

#include <windows.h>

#include <oleacc.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <string>
#include <utility>

#include "FrameLayout.h"
#include "WindowSuite.h"
#include "app/Frame.h"
#include "shared/BlockName.h"
#include "support/BlockMode_wine.h"
#include "support/BlockNames.h"
#include "support/BlockSnapshot.h"
#include "support/ChildProcess.h"
#include "toolkit/Controls.h"
#include "toolkit/FormReader.h"
#include "toolkit/win32/Win32Peers.h"

namespace {

using toolkit::TRect;

// Frame.ui's layout, drawn at 96 dpi (FrameLayout.h), and its font.
using frame_layout::kControls;
using frame_layout::kOuter;
constexpr int kFontHeight = 12;

constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
constexpr DWORD kExStyle = WS_EX_CONTROLPARENT;

int Scaled(int Pixels, int Density) { return static_cast<int>(std::lround(Pixels * Density / 96.0)); }

// The frame Windows draws around a client area at a density.
RECT FrameAround(RECT Client, int Density) {
    AdjustWindowRectExForDpi(&Client, kStyle, FALSE, kExStyle, static_cast<UINT>(Density));
    return Client;
}

int SessionDensity() {
    const char* set = std::getenv("KYOYU_DENSITY");
    return set ? std::atoi(set) : 96;
}

TRect ToRect(const RECT& Bounds) {
    return {Bounds.left, Bounds.top, Bounds.right - Bounds.left, Bounds.bottom - Bounds.top};
}

std::string Show(const TRect& Bounds) {
    return std::to_string(Bounds.Left) + "," + std::to_string(Bounds.Top) + " " + std::to_string(Bounds.Width) +
           "x" + std::to_string(Bounds.Height);
}

// Set by DensityTest.sh where the prefix's only Japanese face is a
// monospaced one.
bool OnlyMonospacedFace() { return std::getenv("KYOYU_ONLY_MONOSPACED_FACE") != nullptr; }

// The button's caption, as drawn, lies inside its focus frame with a pixel
// to spare on every side, whatever face the font mapper gave (the one asked
// for, and proportional: a monospaced stand-in is wider, unless the machine
// has no other).
void ExpectCaptionInsideFocusFrame(HWND Button) {
    if (!OnlyMonospacedFace()) ExpectDescribedOrProportionalFace(Button, L"ＭＳ Ｐゴシック");
    const TButtonDrawing drawn = DrawingOf(Button);
    const RECT& caption = drawn.Caption;
    const RECT& focus = drawn.FocusFrame;
    RECT inside{};
    GetClientRect(Button, &inside);
    std::cout << "    caption " << caption.left << ".." << caption.right << " x " << caption.top << ".." << caption.bottom
              << ", focus frame " << focus.left << ".." << focus.right << " x " << focus.top << ".." << focus.bottom
              << ", client " << inside.right << "x" << inside.bottom << "\n";
    ASSERT_LE(caption.left, caption.right) << "no caption drawn";
    ASSERT_GT(focus.left, 0) << "no focus frame drawn inside the edge";
    ASSERT_LT(focus.right, inside.right - 1) << "no focus frame drawn inside the edge";
    EXPECT_GT(caption.left, focus.left + 1) << "the caption crosses the focus frame";
    EXPECT_LT(caption.right, focus.right - 1) << "the caption crosses the focus frame";
    EXPECT_GT(caption.top, focus.top + 1) << "the caption crosses the focus frame";
    EXPECT_LT(caption.bottom, focus.bottom - 1) << "the caption crosses the focus frame";
}

// Every control where the description puts it at Density (a pixel either
// way for the rounding), in the font's height there, its caption whole.
void ExpectControlsAt(const TFrameForm& Form, int Density) {
    for (const auto& described : kControls) {
        SCOPED_TRACE(std::string(described.Name) + " at " + std::to_string(Density) + " dpi");
        const toolkit::TControl& control = *Form.FindComponent(described.Name);
        const TRect bounds = control.BoundsRect();
        std::cout << "  " << described.Name << " at " << Density << " dpi: " << Show(bounds) << "\n";
        EXPECT_NEAR(bounds.Left, Scaled(described.Bounds.Left, Density), 1);
        EXPECT_NEAR(bounds.Top, Scaled(described.Bounds.Top, Density), 1);
        EXPECT_NEAR(bounds.Width, Scaled(described.Bounds.Width, Density), 1);
        EXPECT_NEAR(bounds.Height, Scaled(described.Bounds.Height, Density), 1);

        HWND window = toolkit::HandleOf(control);
        const auto font = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
        LOGFONTW logical{};
        ASSERT_TRUE(GetObjectW(font, sizeof logical, &logical));
        const bool button = std::string(described.Name).rfind("Button", 0) == 0;
        if (OnlyMonospacedFace() && button) {
            // No face to choose: a button whose caption the face makes too
            // wide gets a lower font, never a higher one.
            std::cout << "    font " << -logical.lfHeight << " px\n";
            EXPECT_LE(-logical.lfHeight, Scaled(kFontHeight, Density));
            EXPECT_GE(-logical.lfHeight, Scaled(kFontHeight, Density) * 3 / 4) << "no lower than it needs";
        } else {
            EXPECT_EQ(logical.lfHeight, -Scaled(kFontHeight, Density));
        }

        const std::wstring caption = TextOf(window);
        HDC dc = GetDC(window);
        const HGDIOBJ previous = SelectObject(dc, font);
        SIZE extent{};
        GetTextExtentPoint32W(dc, caption.c_str(), static_cast<int>(caption.size()), &extent);
        SelectObject(dc, previous);
        ReleaseDC(window, dc);
        RECT inside{};
        GetClientRect(window, &inside);
        EXPECT_LE(extent.cx, inside.right) << "the caption is clipped";
        EXPECT_LE(extent.cy, inside.bottom) << "the caption is clipped";
        if (button) ExpectCaptionInsideFocusFrame(window);
    }
}

using FrameWin = WindowSuite;

// The client area is the described one at 96 dpi (the outer frame less
// Windows' frame there), scaled; the frame's top-left stays where described.
TEST_F(FrameWin, LayoutFollowsTheDensity) {
    const int density = SessionDensity();
    TFrameForm form(testing_support::FreshBlockName());
    ASSERT_TRUE(toolkit::ReadFormResource(form));
    HWND window = toolkit::HandleOf(form);
    ASSERT_EQ(GetDpiForWindow(window), static_cast<UINT>(density)) << "the window's own density";

    const TRect outer = form.BoundsRect();
    std::cout << "  frame at " << density << " dpi: " << Show(outer) << "\n";
    EXPECT_EQ(outer.Left, kOuter.Left);
    EXPECT_EQ(outer.Top, kOuter.Top);
    if (density == 96) {
        EXPECT_EQ(outer, kOuter) << "exactly as described";
    }
    const RECT frame96 = FrameAround({0, 0, 0, 0}, 96);
    RECT client{};
    GetClientRect(window, &client);
    std::cout << "  client area at " << density << " dpi: " << client.right << "x" << client.bottom << "\n";
    EXPECT_NEAR(client.right, Scaled(kOuter.Width - (frame96.right - frame96.left), density), 1);
    EXPECT_NEAR(client.bottom, Scaled(kOuter.Height - (frame96.bottom - frame96.top), density), 1);
    ExpectControlsAt(form, density);
}

// Moved to a screen of another density: the window takes the system's
// rectangle, and the controls and the font follow.
TEST_F(FrameWin, LayoutFollowsAMoveToAnotherDensity) {
    const int density = SessionDensity() == 144 ? 96 : 144;
    TFrameForm form(testing_support::FreshBlockName());
    ASSERT_TRUE(toolkit::ReadFormResource(form));
    const RECT suggested = {300, 200, 300 + Scaled(309, density), 200 + Scaled(228, density)};
    SendMessageW(toolkit::HandleOf(form), WM_DPICHANGED, MAKEWPARAM(density, density),
                 reinterpret_cast<LPARAM>(&suggested));
    EXPECT_EQ(form.BoundsRect(), ToRect(suggested));
    ExpectControlsAt(form, density);
}

// What a user types into Edit1 reaches the block in the ANSI code page
// (932, or 1252 in kyoyu_frame_tests_1252): a character beyond the Basic
// Multilingual Plane, a surrogate pair in the box, as one "?".
TEST_F(FrameWin, Button1StoresOneQuestionMarkForACharacterBeyondThePlane) {
    const std::string name = testing_support::FreshBlockName();
    TFrameForm form(name);
    ASSERT_TRUE(toolkit::ReadFormResource(form));
    form.Show();
    const struct {
        const wchar_t* Typed;
        std::string Stored;  // the same in both pages
    } cases[] = {
        {L"a\U0001F600b", std::string("a?b\0", 4)},
        {L"\U0001F600\U0001F600x", std::string("??x\0", 4)},
    };
    for (const auto& typed : cases) {
        SendMessageW(toolkit::HandleOf(*form.Edit1), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(typed.Typed));
        SendMessageW(toolkit::HandleOf(*form.Button1), BM_CLICK, 0, 0);
        const auto raw = testing_support::SnapshotBlock(name, static_cast<std::size_t>(shared::kBlockSize) + 4);
        ASSERT_TRUE(raw) << "the window holds the block";
        EXPECT_EQ(raw->substr(0, typed.Stored.size()), typed.Stored) << "code page " << GetACP();
    }
    form.Close();
}

// What a screen reader hears of a window from the system's accessibility
// proxy (MSAA; UI Automation asks the same proxy).
struct TProxyAnswer {
    long Role = 0;
    std::wstring Name;
    std::wstring Description;
};

TProxyAnswer AskProxy(HWND Window) {
    TProxyAnswer answer;
    IAccessible* accessible = nullptr;
    // __uuidof: the 64-bit liboleacc.a takes oleacc.dll's IID_IAccessible for a function.
    EXPECT_EQ(AccessibleObjectFromWindow(Window, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                         reinterpret_cast<void**>(&accessible)),
              S_OK);
    if (!accessible) return answer;
    VARIANT self{};
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    VARIANT role{};
    if (SUCCEEDED(accessible->get_accRole(self, &role)) && role.vt == VT_I4) answer.Role = role.lVal;
    BSTR text = nullptr;
    if (accessible->get_accName(self, &text) == S_OK && text) answer.Name = text;
    SysFreeString(std::exchange(text, nullptr));
    if (accessible->get_accDescription(self, &text) == S_OK && text) answer.Description = text;
    SysFreeString(text);
    accessible->Release();
    return answer;
}

// Each control's role and name, which for an edit box comes from the hidden
// label before it, not from its text; the window is named by its title and
// described by the form's caption. Wine 8's oleacc has a proxy for edit
// boxes but none for buttons, which it shows as bare client objects named by
// their captions, and keeps no descriptions.
TEST_F(FrameWin, ScreenReadersFindEveryControlsRoleAndName) {
    const struct {
        const char* Control;
        long Role;
        long RoleUnderWine;
        const wchar_t* Name;
    } cases[] = {
        {"Edit1", ROLE_SYSTEM_TEXT, ROLE_SYSTEM_TEXT, L"送信するテキスト"},
        {"Edit2", ROLE_SYSTEM_TEXT, ROLE_SYSTEM_TEXT, L"受信したテキスト"},
        {"Button1", ROLE_SYSTEM_PUSHBUTTON, ROLE_SYSTEM_CLIENT, L"共有メモリへ送信"},
        {"Button2", ROLE_SYSTEM_PUSHBUTTON, ROLE_SYSTEM_CLIENT, L"共有メモリから受信"},
        {"Button3", ROLE_SYSTEM_PUSHBUTTON, ROLE_SYSTEM_CLIENT, L"複数のデータ"},
    };
    const bool underWine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    {
        TFrameForm form(testing_support::FreshBlockName());
        ASSERT_TRUE(toolkit::ReadFormResource(form));
        form.Show();
        for (const auto& expected : cases) {
            SCOPED_TRACE(expected.Control);
            const TProxyAnswer answer = AskProxy(toolkit::HandleOf(*form.FindComponent(expected.Control)));
            EXPECT_EQ(answer.Role, underWine ? expected.RoleUnderWine : expected.Role);
            EXPECT_EQ(answer.Name, expected.Name);
        }
        const TProxyAnswer window = AskProxy(toolkit::HandleOf(form));
        EXPECT_EQ(window.Role, ROLE_SYSTEM_CLIENT);
        EXPECT_EQ(window.Name, L"1");
        EXPECT_EQ(window.Description, underWine ? L"" : L"共有メモリのテスト");
    }
    CoUninitialize();
}

// Another process holds the block's text mutex, as one stopped in the middle
// of a copy would: Button3's box comes up after one wait of about a second,
// not one for each of its four block calls, and shows the empty text; a
// second click tries once and answers at once; once the holder lets go, the
// block works again.
TEST_F(FrameWin, ClickAnswersWithinASecondWhateverAnotherProcessHolds) {
    TFrameForm form;
    ASSERT_TRUE(toolkit::ReadFormResource(form));
    form.Show();
    ASSERT_EQ(form.Caption(), "1") << "someone else holds _comm8086_";
    testing_support::TChildProcess holder(testing_support::TextLockHolder(KYOYU_TEXT_LOCK_HOLDER_PATH, "_comm8086_"));
    ASSERT_EQ(holder.ReadLine(), "held");

    const auto click = [&] {
        TMessageCatcher catcher;
        const auto clicked = std::chrono::steady_clock::now();
        SendMessageW(toolkit::HandleOf(*form.Button3), BM_CLICK, 0, 0);
        const auto boxes = catcher.Boxes();
        EXPECT_EQ(boxes.size(), 1u);
        const auto waited = boxes.empty() ? std::chrono::milliseconds::max()
                                          : std::chrono::duration_cast<std::chrono::milliseconds>(boxes[0].Seen - clicked);
        std::cout << "  the box came up after " << waited.count() << " ms\n";
        return std::make_pair(boxes.empty() ? std::wstring(L"(no box)") : boxes[0].Text, waited);
    };
    const auto [first, firstWait] = click();
    EXPECT_EQ(first, L"");
    EXPECT_LT(firstWait.count(), 1800) << "one wait of about a second";
    const auto [second, secondWait] = click();
    EXPECT_EQ(second, L"");
    EXPECT_LT(secondWait.count(), 500) << "no second wait while the same holder stands in the way";

    holder.CloseStdin();
    EXPECT_EQ(holder.Wait(), 0);
    const auto [after, afterWait] = click();
    EXPECT_EQ(after, L"東京都\r\n京都府\r\n");
    EXPECT_EQ(form.Caption(), "1");
    form.Close();
}

}  // namespace
