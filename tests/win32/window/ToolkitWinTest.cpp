// The Win32 backend of the toolkit with a small probe form, under Wine in
// the Japanese session (ANSI code page 932): what a description builds, the
// loud failures of one that does not fit, the form's events, texts in the
// ANSI code page and the message boxes. Windows are shown only where that is
// the point: with no window manager, Wine waits for each one to be unmapped.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "toolkit/Application.h"
#include "toolkit/Dialogs.h"
#include "toolkit/FormReader.h"
#include "toolkit/Forms.h"
#include "toolkit/StdCtrls.h"
#include "toolkit/win32/Win32Peers.h"

namespace {

using toolkit::TClassInfo;

// The handlers count their calls first and then act on flags that a test sets on the form, so a
// call that throws is still counted. Tests read the counters directly.
class TProbeForm : public toolkit::TForm {
public:
    // Handlers and control fields are found by the names registered here, so a name must match the
    // description letter for letter. The table is a static local, built at the first call and
    // shared by later probe forms.
    const TClassInfo& ClassType() const override {
        static const TClassInfo published = TClassInfo("TProbeForm")
                                                .Field("Edit1", &TProbeForm::Edit1)
                                                .Field("Button1", &TProbeForm::Button1)
                                                .Method("FormShow", &TProbeForm::FormShow)
                                                .Method("FormCloseQuery", &TProbeForm::FormCloseQuery)
                                                .Method("Button1Click", &TProbeForm::Button1Click);
        return published;
    }

    // Null until ReadFormDescription has matched the field to the control of the same name, so
    // tests dereference it only after reading the description.
    toolkit::TEdit* Edit1 = nullptr;
    toolkit::TButton* Button1 = nullptr;

    void FormShow() {
        ++Shows;
        // Sampled inside the handler because the state at that moment cannot be asked for later,
        // when Show has returned.
        VisibleAtShow = IsWindowVisible(Window());
    }
    void FormCloseQuery(bool& CanClose) {
        ++Questions;
        // Throwing leaves CanClose as the caller set it, so the caller has to treat the exception
        // itself as a refusal.
        if (ThrowOnQuestion) throw std::runtime_error("the probe keeps its window");
        CanClose = Answer;
    }
    void Button1Click() {
        ++Clicks;
        if (ThrowOnClick) throw std::runtime_error("the probe's click failed");
    }

    // Tests also use this as the sign that the window exists: it must be null once a close has
    // gone through.
    HWND Window() const { return toolkit::HandleOf(*this); }

    int Shows = 0;
    // Starts as true so that a FormShow that never ran cannot pass for one that ran before the
    // window was visible.
    bool VisibleAtShow = true;
    int Questions = 0;
    bool Answer = true;
    bool ThrowOnQuestion = false;
    int Clicks = 0;
    bool ThrowOnClick = false;
};

// Edit1 comes first in the description, Button1 first in the tab order.
std::string Description(const std::string& Handler = "Button1Click()", const std::string& EditName = "Edit1") {
    // The text is joined from raw string pieces around the two parameters. Handler goes in as XML,
    // so an ampersand must be written as &amp;. EditName is put into both the widget and its tab
    // stop, so that another name leaves the tab stops consistent and only the field Edit1 without
    // a control.
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0">
 <widget class="TProbeForm" name="ProbeForm">
  <property name="geometry"><rect><x>192</x><y>114</y><width>309</width><height>228</height></rect></property>
  <property name="windowTitle"><string>共有メモリのテスト</string></property>
  <property name="Color"><enum>QPalette::Button</enum></property>
  <property name="font"><font><family>ＭＳ Ｐゴシック</family><pointsize>9</pointsize></font></property>
  <widget class="TEdit" name=")" + EditName + R"(">
   <property name="geometry"><rect><x>152</x><y>24</y><width>129</width><height>20</height></rect></property>
   <property name="text"><string>東京都</string></property>
  </widget>
  <widget class="TButton" name="Button1">
   <property name="geometry"><rect><x>16</x><y>24</y><width>113</width><height>25</height></rect></property>
   <property name="text"><string>共有メモリへ送信</string></property>
  </widget>
 </widget>
 <tabstops><tabstop>Button1</tabstop><tabstop>)" + EditName + R"(</tabstop></tabstops>
 <resources/>
 <connections>
  <connection><sender>ProbeForm</sender><signal>OnShow()</signal><receiver>ProbeForm</receiver><slot>FormShow()</slot></connection>
  <connection><sender>ProbeForm</sender><signal>OnCloseQuery(bool&amp;)</signal><receiver>ProbeForm</receiver><slot>FormCloseQuery(bool&amp;)</slot></connection>
  <connection><sender>Button1</sender><signal>OnClick()</signal><receiver>ProbeForm</receiver><slot>)" + Handler + R"(</slot></connection>
 </connections>
</ui>
)";
}

// In code page 932.
const std::string kTokyo = "\x93\x8c\x8b\x9e\x93\x73";  // 東京都
// Three characters of two bytes each, written as escapes so that the bytes do not depend on the
// encoding of the source.
const std::string kKyoto = "\x8b\x9e\x93\x73\x95\x7b";  // 京都府

// Gives at most 511 characters, and an empty string for a null window, since the buffer starts
// zeroed. Visit relies on that when a box has no text control.
std::wstring TextOf(HWND Window) {
    wchar_t text[512] = {};
    GetWindowTextW(Window, text, 512);
    return text;
}

// Message boxes of this process, answered with OK from another thread as a
// user would, with what they showed.
class TMessageCatcher {
public:
    // A copy of what the box showed, taken while it is open, because its window is gone by the
    // time a test looks.
    struct TBox {
        std::wstring Title;
        std::wstring Text;
        RECT Bounds;
        bool Icon;
    };

    // Construct the catcher before the call that opens a box: that call does not return until the
    // box has been answered, so nothing after it could start the watcher.
    TMessageCatcher() : FThread([this] { Watch(); }) {}
    ~TMessageCatcher() {
        // The flag comes before the join, or the loop in Watch would never end. The join lets the
        // current pass finish before the members it uses are destroyed.
        FDone = true;
        FThread.join();
    }

    std::vector<TBox> Boxes() {
        // Returns a copy, because the watcher may append to the list at any time while the catcher
        // lives.
        std::lock_guard<std::mutex> lock(FMutex);
        return FBoxes;
    }

private:
    void Watch() {
        while (!FDone) {
            // Looks through the top-level windows again and again, with a pause of 20 ms between
            // passes. The object travels as the LPARAM because the callback is static.
            EnumWindows(&TMessageCatcher::Visit, reinterpret_cast<LPARAM>(this));
            Sleep(20);
        }
    }

    static BOOL CALLBACK Visit(HWND Window, LPARAM Self) {
        DWORD process = 0;
        GetWindowThreadProcessId(Window, &process);
        wchar_t className[32] = {};
        GetClassNameW(Window, className, 32);
        // Takes only visible windows of the dialog class that belong to this process. A box still
        // being built is passed over and found in a later pass. TRUE keeps the enumeration going.
        if (process != GetCurrentProcessId() || std::wstring(className) != L"#32770" || !IsWindowVisible(Window))
            return TRUE;
        auto* self = reinterpret_cast<TMessageCatcher*>(Self);
        TBox box{TextOf(Window), TextOf(GetDlgItem(Window, 0xFFFF)), {}, false};
        GetWindowRect(Window, &box.Bounds);
        HWND icon = GetDlgItem(Window, 0x0440);
        // The icon control may be missing or may hold no icon, so both are checked before the box
        // counts as having one.
        box.Icon = icon && SendMessageW(icon, STM_GETICON, 0, 0) != 0;
        {
            // Recorded before the box is answered: once the blocked call returns, the entry is
            // already in the list and a test need not wait for it. The lock ends before the wait
            // below, so Boxes() is not held up by it.
            std::lock_guard<std::mutex> lock(self->FMutex);
            self->FBoxes.push_back(box);
        }
        // Posted, not sent, so the watcher does not wait inside the box's own handling of the
        // click.
        PostMessageW(Window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        // One answer per box: wait until it has gone.
        while (IsWindow(Window) && IsWindowVisible(Window)) Sleep(5);
        return TRUE;
    }

    // Atomic because the destructor sets it in one thread while Watch reads it in another.
    std::atomic<bool> FDone{false};
    std::mutex FMutex;
    std::vector<TBox> FBoxes;
    // Declared last on purpose: members are constructed in this order, and the thread uses the
    // flag, the mutex and the list as soon as it starts.
    std::thread FThread;
};

class ToolkitWin : public ::testing::Test {
protected:
    // One application serves the whole suite. The arguments are static so that they stay valid
    // after this function returns, and the name is a writable array because argv holds char
    // pointers.
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "kyoyu_toolkit_tests";
        static char* argv[] = {name, nullptr};
        FApplication = new toolkit::TApplication(argc, argv);
        FApplication->Initialize();
    }
    static void TearDownTestSuite() { delete FApplication; }

    // The byte strings in the tests hold only in code page 932. A failed assertion here keeps the
    // test body from running, instead of giving a series of misleading text mismatches.
    void SetUp() override { ASSERT_EQ(GetACP(), 932u) << "the tests run in the Japanese Wine session"; }

    static toolkit::TApplication* FApplication;
};

toolkit::TApplication* ToolkitWin::FApplication = nullptr;

TEST_F(ToolkitWin, DescriptionBuildsTheWindowAndItsControls) {
    TProbeForm form;
    toolkit::ReadFormDescription(form, Description());
    HWND window = form.Window();
    // Asserted, not expected, because the checks that follow need a real window.
    ASSERT_TRUE(window);
    EXPECT_FALSE(IsWindowVisible(window)) << "made, not shown";

    // The last two numbers are width and height, as in the description, not the right and bottom
    // edges of a Win32 RECT.
    EXPECT_EQ(form.BoundsRect(), (toolkit::TRect{192, 114, 309, 228})) << "the outer frame";
    EXPECT_EQ(form.Edit1->BoundsRect(), (toolkit::TRect{152, 24, 129, 20})) << "within the client area";
    EXPECT_EQ(form.Button1->BoundsRect(), (toolkit::TRect{16, 24, 113, 25}));

    // Description texts are UTF-8; the toolkit's are in the ANSI code page.
    EXPECT_EQ(TextOf(window), L"共有メモリのテスト");
    EXPECT_EQ(TextOf(toolkit::HandleOf(*form.Edit1)), L"東京都");
    EXPECT_EQ(form.Edit1->Text(), kTokyo);
    // The eight characters of the caption in code page 932, two bytes each.
    EXPECT_EQ(form.Button1->Caption(), "\x8b\xa4\x97\x4c\x83\x81\x83\x82\x83\x8a\x82\xd6\x91\x97\x90\x4d");

    for (HWND control : {toolkit::HandleOf(*form.Edit1), toolkit::HandleOf(*form.Button1)}) {
        LOGFONTW font{};
        ASSERT_TRUE(GetObjectW(reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)), sizeof font, &font));
        // 9 points at 96 dots per inch are 9 * 96 / 72 = 12 pixels. The minus sign means the
        // height of the characters without the internal leading.
        EXPECT_EQ(font.lfHeight, -12);
        EXPECT_EQ(font.lfCharSet, SHIFTJIS_CHARSET);
        EXPECT_EQ(std::wstring(font.lfFaceName), L"ＭＳ Ｐゴシック");
    }

    // The tab order is the description's, not the order of the controls.
    EXPECT_EQ(GetNextDlgTabItem(window, nullptr, FALSE), toolkit::HandleOf(*form.Button1));
    // FALSE asks for the next tab stop, not the previous one, so this goes on from Button1 to
    // Edit1.
    EXPECT_EQ(GetNextDlgTabItem(window, toolkit::HandleOf(*form.Button1), FALSE), toolkit::HandleOf(*form.Edit1));
}

TEST_F(ToolkitWin, DescriptionThatDoesNotFitFailsBeforeAnyWindow) {
    // Each case spoils one thing and leaves the form class as it is. What names the case in a
    // failure message.
    const struct {
        const char* What;
        std::string Text;
    } cases[] = {
        {"misspelt handler", Description("Button1Clik()")},
        {"handler of another shape", Description("FormCloseQuery(bool&amp;)")},
        {"control field without its control", Description("Button1Click()", "Edit2")},
        {"unreadable XML", "<ui><widget class=\"TProbeForm\" name=\"ProbeForm\">"},
        {"another form's description", "<ui><widget class=\"TOtherForm\" name=\"Other\"/></ui>"},
    };
    for (const auto& broken : cases) {
        // A new form for each case, so that nothing left from one failed reading can affect the
        // next.
        TProbeForm form;
        EXPECT_THROW(toolkit::ReadFormDescription(form, broken.Text), std::runtime_error) << broken.What;
        EXPECT_EQ(form.Peer(), nullptr) << broken.What;
        // FindWindowW does not skip hidden windows, so this also looks for one that was made, not
        // shown and left behind, which the null peer alone would not tell.
        EXPECT_FALSE(FindWindowW(L"TProbeForm", nullptr)) << broken.What;
    }
}

TEST_F(ToolkitWin, OnShowFiresOnceBeforeTheWindowIsVisible) {
    TProbeForm form;
    toolkit::ReadFormDescription(form, Description());
    form.Show();
    EXPECT_EQ(form.Shows, 1);
    EXPECT_FALSE(form.VisibleAtShow);
    EXPECT_TRUE(form.Visible());
    // Hidden directly through Win32 so that the form can be shown a second time without having
    // been closed.
    ShowWindow(form.Window(), SW_HIDE);
    form.Show();
    EXPECT_EQ(form.Shows, 1) << "a later showing is not a new one";
}

TEST_F(ToolkitWin, CloseQuestionDecidesTheClose) {
    {
        TProbeForm form;
        toolkit::ReadFormDescription(form, Description());
        EXPECT_TRUE(form.Close());
        EXPECT_EQ(form.Questions, 1);
        EXPECT_FALSE(form.Window());
    }
    {
        TProbeForm form;
        toolkit::ReadFormDescription(form, Description());
        // Set after reading and before Close, which asks the handler at once.
        form.Answer = false;
        EXPECT_FALSE(form.Close());
        EXPECT_TRUE(form.Window());
    }
    {
        // A handler that throws has not agreed: the window stays, and what
        // it threw is shown in an error box.
        TMessageCatcher catcher;
        // Declared after the catcher and so destroyed before it: a box opened while the form goes
        // would still be answered.
        TProbeForm form;
        toolkit::ReadFormDescription(form, Description());
        form.ThrowOnQuestion = true;
        EXPECT_FALSE(form.Close());
        EXPECT_TRUE(form.Window());
        const auto boxes = catcher.Boxes();
        // Asserted because the lines below index the first box.
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].Text, L"the probe keeps its window");
        EXPECT_TRUE(boxes[0].Icon);
    }
}

TEST_F(ToolkitWin, ShutdownAsksTheCloseQuestion) {
    {
        // Called off by another program: the window stays and is asked again.
        TProbeForm form;
        toolkit::ReadFormDescription(form, Description());
        // Windows ends a session in two steps: WM_QUERYENDSESSION asks, then WM_ENDSESSION tells
        // in its first parameter whether the session really ends.
        EXPECT_EQ(SendMessageW(form.Window(), WM_QUERYENDSESSION, 0, 0), TRUE);
        SendMessageW(form.Window(), WM_ENDSESSION, FALSE, 0);
        EXPECT_TRUE(form.Window());
        form.Answer = false;
        EXPECT_EQ(SendMessageW(form.Window(), WM_QUERYENDSESSION, 0, 0), FALSE);
        // One question for each WM_QUERYENDSESSION. The WM_ENDSESSION with FALSE between them
        // asked none.
        EXPECT_EQ(form.Questions, 2);
    }
    {
        // The session ends after a yes: no second question, the window goes.
        TProbeForm form;
        toolkit::ReadFormDescription(form, Description());
        EXPECT_EQ(SendMessageW(form.Window(), WM_QUERYENDSESSION, 0, 0), TRUE);
        SendMessageW(form.Window(), WM_ENDSESSION, TRUE, 0);
        // Still one: the yes given to WM_QUERYENDSESSION holds for the end that follows.
        EXPECT_EQ(form.Questions, 1);
        EXPECT_FALSE(form.Window());
    }
    {
        // A forced end asks no question first: the form is asked as it ends.
        TProbeForm form;
        toolkit::ReadFormDescription(form, Description());
        SendMessageW(form.Window(), WM_ENDSESSION, TRUE, 0);
        // Here the one question comes from WM_ENDSESSION itself, as no yes was given before it.
        EXPECT_EQ(form.Questions, 1);
        EXPECT_FALSE(form.Window());
    }
}

TEST_F(ToolkitWin, EditTextIsInTheAnsiCodePage) {
    TProbeForm form;
    toolkit::ReadFormDescription(form, Description());
    // Pairs of the same text in both encodings, for one-byte, two-byte, mixed and empty content.
    const struct {
        std::string Ansi;
        std::wstring Shown;
    } cases[] = {
        {kKyoto, L"京都府"},
        {"\xb6\xc0\xb6\xc5", L"ｶﾀｶﾅ"},  // half-width katakana: one byte each
        {"abc " + kTokyo, L"abc 東京都"},
        {"", L""},
    };
    for (const auto& text : cases) {
        // Each pair goes both ways: set through the toolkit and read through Win32, then set
        // through Win32 and read through the toolkit.
        form.Edit1->SetText(text.Ansi);
        EXPECT_EQ(TextOf(toolkit::HandleOf(*form.Edit1)), text.Shown);
        SetWindowTextW(toolkit::HandleOf(*form.Edit1), text.Shown.c_str());
        EXPECT_EQ(form.Edit1->Text(), text.Ansi);
    }
    // What the code page lacks becomes its default character.
    SetWindowTextW(toolkit::HandleOf(*form.Edit1), L"한");
    // The Hangul syllable has no code in 932, so a single question mark comes back.
    EXPECT_EQ(form.Edit1->Text(), "?");
}

TEST_F(ToolkitWin, ButtonClicksRunTheHandlerAndWhatItThrowsIsShown) {
    TMessageCatcher catcher;
    TProbeForm form;
    toolkit::ReadFormDescription(form, Description());
    // The first click arrives as a window message, the second through the control's Click(). Both
    // must reach the same handler.
    SendMessageW(toolkit::HandleOf(*form.Button1), BM_CLICK, 0, 0);
    EXPECT_EQ(form.Clicks, 1);
    form.ThrowOnClick = true;
    // Returns normally although the handler throws: the exception ends in the error box and does
    // not reach the test.
    form.Button1->Click();
    EXPECT_EQ(form.Clicks, 2);
    const auto boxes = catcher.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Text, L"the probe's click failed");
    EXPECT_EQ(boxes[0].Title, L"kyoyu_toolkit_tests") << "the program's name";
}

TEST_F(ToolkitWin, ShowMessageIsCentredOnTheScreenWithItsLines) {
    TMessageCatcher catcher;
    FApplication->Title = kTokyo;
    toolkit::ShowMessage(kTokyo + "\r\n" + kKyoto + "\rone\ntwo");
    // The application is shared by the suite, and another test expects this title. It is put back
    // before the first assertion, which could leave the test early.
    FApplication->Title = "kyoyu_toolkit_tests";
    const auto boxes = catcher.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Title, L"東京都");
    // The message mixes CR LF, a lone CR and a lone LF; each of them becomes one CR LF, and the
    // existing CR LF is not doubled.
    EXPECT_EQ(boxes[0].Text, L"東京都\r\n京都府\r\none\r\ntwo");
    EXPECT_FALSE(boxes[0].Icon);
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const RECT& box = boxes[0].Bounds;
    // The sum of two opposite edges is twice the centre, which avoids halving odd numbers. A
    // difference of 2 in the sums is therefore one pixel between the centres.
    EXPECT_LE(std::abs((box.left + box.right) - (work.left + work.right)), 2);
    EXPECT_LE(std::abs((box.top + box.bottom) - (work.top + work.bottom)), 2);
}

}  // namespace
