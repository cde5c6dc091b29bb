// The Win32 backend of the toolkit with the probe form both toolkits' suites
// read, under Wine in the Japanese session (ANSI code page 932): what a
// description builds, the loud failures of one that does not fit, the form's
// events, texts in the ANSI code page and the message boxes; the edit texts'
// table also under code page 1252 (ToolkitCodePages, run again there).
// Windows are shown only where that is the point: with no window manager,
// Wine waits for each one to be unmapped.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "ProbeDescriptions.h"
#include "WindowSuite.h"
#include "toolkit/Application.h"
#include "toolkit/Dialogs.h"
#include "toolkit/FormReader.h"
#include "toolkit/Forms.h"
#include "toolkit/StdCtrls.h"
#include "toolkit/win32/Win32Peers.h"

namespace {

using toolkit::TClassInfo;

class TProbeForm : public toolkit::TForm {
public:
    const TClassInfo& ClassType() const override {
        static const TClassInfo published = TClassInfo("TProbeForm")
                                                .Field("Edit1", &TProbeForm::Edit1)
                                                .Field("Button1", &TProbeForm::Button1)
                                                .Method("FormShow", &TProbeForm::FormShow)
                                                .Method("FormCloseQuery", &TProbeForm::FormCloseQuery)
                                                .Method("Button1Click", &TProbeForm::Button1Click);
        return published;
    }

    toolkit::TEdit* Edit1 = nullptr;
    toolkit::TButton* Button1 = nullptr;

    void FormShow() {
        ++Shows;
        VisibleAtShow = IsWindowVisible(Window());
    }
    void FormCloseQuery(bool& CanClose) {
        ++Questions;
        if (ThrowOnQuestion) throw std::runtime_error("the probe keeps its window");
        CanClose = Answer;
    }
    void Button1Click() {
        ++Clicks;
        if (ThrowOnClick) throw std::runtime_error("the probe's click failed");
    }

    HWND Window() const { return toolkit::HandleOf(*this); }

    int Shows = 0;
    bool VisibleAtShow = true;
    int Questions = 0;
    bool Answer = true;
    bool ThrowOnQuestion = false;
    int Clicks = 0;
    bool ThrowOnClick = false;
};

using testing_support::ProbeDescription;
using testing_support::Replaced;

// In code page 932.
const std::string kTokyo = "\x93\x8c\x8b\x9e\x93\x73";  // 東京都
const std::string kKyoto = "\x8b\x9e\x93\x73\x95\x7b";  // 京都府

class ToolkitWin : public WindowSuite {
protected:
    void SetUp() override { ASSERT_EQ(GetACP(), 932u) << "the tests run in the Japanese Wine session"; }
};

TEST_F(ToolkitWin, DescriptionBuildsTheWindowAndItsControls) {
    TProbeForm form;
    ASSERT_TRUE(toolkit::ReadFormDescription(form, ProbeDescription()));
    HWND window = form.Window();
    ASSERT_TRUE(window);
    EXPECT_FALSE(IsWindowVisible(window)) << "made, not shown";

    EXPECT_EQ(form.BoundsRect(), (toolkit::TRect{192, 114, 309, 228})) << "the outer frame";
    EXPECT_EQ(form.Edit1->BoundsRect(), (toolkit::TRect{152, 24, 129, 20})) << "within the client area";
    EXPECT_EQ(form.Button1->BoundsRect(), (toolkit::TRect{16, 24, 113, 25}));

    // Description texts are UTF-8; the toolkit's are in the ANSI code page.
    EXPECT_EQ(TextOf(window), L"共有メモリのテスト");
    EXPECT_EQ(TextOf(toolkit::HandleOf(*form.Edit1)), L"東京都");
    EXPECT_EQ(form.Edit1->Text(), kTokyo);
    EXPECT_EQ(form.Button1->Caption(), "\x8b\xa4\x97\x4c\x83\x81\x83\x82\x83\x8a\x82\xd6\x91\x97\x90\x4d");

    for (HWND control : {toolkit::HandleOf(*form.Edit1), toolkit::HandleOf(*form.Button1)}) {
        LOGFONTW font{};
        ASSERT_TRUE(GetObjectW(reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)), sizeof font, &font));
        EXPECT_EQ(font.lfHeight, -12);
        EXPECT_EQ(font.lfCharSet, SHIFTJIS_CHARSET);
        ExpectDescribedOrProportionalFace(control, L"ＭＳ Ｐゴシック");
    }

    // The tab order is the description's, not the order of the controls.
    EXPECT_EQ(GetNextDlgTabItem(window, nullptr, FALSE), toolkit::HandleOf(*form.Button1));
    EXPECT_EQ(GetNextDlgTabItem(window, toolkit::HandleOf(*form.Button1), FALSE), toolkit::HandleOf(*form.Edit1));
}

// A caption the button cannot hold in the form's font gets a lower one, in
// which it stays inside the focus frame; the button keeps its place and
// size, and a caption that fits again takes the form's font back.
TEST_F(ToolkitWin, ButtonCaptionStaysInsideItsFocusFrame) {
    TProbeForm form;
    ASSERT_TRUE(toolkit::ReadFormDescription(form, ProbeDescription()));
    HWND button = toolkit::HandleOf(*form.Button1);
    const std::string tokyoTimes3 = kTokyo + kTokyo + kTokyo;
    const struct {
        const char* Label;
        std::string Caption;
        bool FormFont;
    } cases[] = {
        {"short", "OK", true},
        {"six kanji", kTokyo + kTokyo, true},
        {"nine kanji", tokyoTimes3, false},
        {"forty ASCII letters", std::string(40, 'W'), false},
        {"twenty-seven kanji", tokyoTimes3 + tokyoTimes3 + tokyoTimes3 + tokyoTimes3 + tokyoTimes3 + tokyoTimes3 +
                                   tokyoTimes3 + tokyoTimes3 + tokyoTimes3,
         false},
        {"short again", "OK", true},
    };
    for (const auto& shown : cases) {
        SCOPED_TRACE(shown.Label);
        form.Button1->SetCaption(shown.Caption);
        EXPECT_EQ(form.Button1->BoundsRect(), (toolkit::TRect{16, 24, 113, 25}));
        LOGFONTW font{};
        ASSERT_TRUE(GetObjectW(reinterpret_cast<HFONT>(SendMessageW(button, WM_GETFONT, 0, 0)), sizeof font, &font));
        ExpectDescribedOrProportionalFace(button, L"ＭＳ Ｐゴシック");
        if (shown.FormFont)
            EXPECT_EQ(font.lfHeight, -12);
        else
            EXPECT_GT(font.lfHeight, -12) << "a lower font";
        const TButtonDrawing drawn = DrawingOf(button);
        const RECT& caption = drawn.Caption;
        const RECT& focus = drawn.FocusFrame;
        ASSERT_LE(caption.left, caption.right) << "no caption drawn";
        ASSERT_LE(focus.left, focus.right) << "no focus frame drawn";
        EXPECT_GT(caption.left, focus.left + 1) << "the caption crosses the focus frame";
        EXPECT_LT(caption.right, focus.right - 1) << "the caption crosses the focus frame";
        EXPECT_GT(caption.top, focus.top + 1) << "the caption crosses the focus frame";
        EXPECT_LT(caption.bottom, focus.bottom - 1) << "the caption crosses the focus frame";
    }
}

// Whether this process shows a window of the probe's class: ctest runs
// other cases at once, in processes of their own, whose probes are theirs.
bool HasProbeWindow() {
    for (HWND window = FindWindowExW(nullptr, nullptr, L"TProbeForm", nullptr); window != nullptr;
         window = FindWindowExW(nullptr, window, L"TProbeForm", nullptr)) {
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        if (process == GetCurrentProcessId()) return true;
    }
    return false;
}

TEST_F(ToolkitWin, DescriptionThatDoesNotFitFailsBeforeAnyWindow) {
    for (const testing_support::TDescriptionMismatch& mismatch : testing_support::kDescriptionMismatches) {
        const std::string description = Replaced(ProbeDescription(), mismatch.From, mismatch.To);
        TProbeForm form;
        const platform::TResult<void> read = toolkit::ReadFormDescription(form, description);
        if (read) ADD_FAILURE() << mismatch.What << ": accepted";
        const std::string why = read.Error().Detail.InUserLanguage();
        EXPECT_NE(why.find(mismatch.Named), std::string::npos) << mismatch.What << ": " << why;
        EXPECT_EQ(form.Peer(), nullptr) << mismatch.What;
        EXPECT_FALSE(HasProbeWindow()) << mismatch.What;
    }
}

// The form is painted with the system colour of the palette role its
// description names.
TEST_F(ToolkitWin, DescriptionColourPaintsTheForm) {
    const struct {
        const char* Written;
        int SystemColor;
    } cases[] = {
        {"QPalette::Highlight", COLOR_HIGHLIGHT},
        {"QPalette::Base", COLOR_WINDOW},
    };
    for (const auto& colour : cases) {
        TProbeForm form;
        ASSERT_TRUE(toolkit::ReadFormDescription(form, Replaced(ProbeDescription(), "QPalette::Button", colour.Written)));
        ASSERT_NE(GetSysColor(colour.SystemColor), GetSysColor(COLOR_BTNFACE)) << colour.Written;
        HDC screen = GetDC(nullptr);
        HDC memory = CreateCompatibleDC(screen);
        HBITMAP bitmap = CreateCompatibleBitmap(screen, 8, 8);
        HGDIOBJ previous = SelectObject(memory, bitmap);
        SendMessageW(form.Window(), WM_ERASEBKGND, reinterpret_cast<WPARAM>(memory), 0);
        EXPECT_EQ(GetPixel(memory, 4, 4), GetSysColor(colour.SystemColor)) << colour.Written;
        SelectObject(memory, previous);
        DeleteObject(bitmap);
        DeleteDC(memory);
        ReleaseDC(nullptr, screen);
    }
}

TEST_F(ToolkitWin, OnShowFiresOnceBeforeTheWindowIsVisible) {
    TProbeForm form;
    ASSERT_TRUE(toolkit::ReadFormDescription(form, ProbeDescription()));
    form.Show();
    EXPECT_EQ(form.Shows, 1);
    EXPECT_FALSE(form.VisibleAtShow);
    EXPECT_TRUE(form.Visible());
    ShowWindow(form.Window(), SW_HIDE);
    form.Show();
    EXPECT_EQ(form.Shows, 1) << "a later showing is not a new one";
}

TEST_F(ToolkitWin, CloseQuestionDecidesTheClose) {
    {
        TProbeForm form;
        ASSERT_TRUE(toolkit::ReadFormDescription(form, ProbeDescription()));
        EXPECT_TRUE(form.Close());
        EXPECT_EQ(form.Questions, 1);
        EXPECT_FALSE(form.Window());
    }
    {
        TProbeForm form;
        ASSERT_TRUE(toolkit::ReadFormDescription(form, ProbeDescription()));
        form.Answer = false;
        EXPECT_FALSE(form.Close());
        EXPECT_TRUE(form.Window());
    }
    {
        // A handler that throws has not agreed: the window stays, and what
        // it threw is shown in an error box.
        TMessageCatcher catcher;
        TProbeForm form;
        ASSERT_TRUE(toolkit::ReadFormDescription(form, ProbeDescription()));
        form.ThrowOnQuestion = true;
        EXPECT_FALSE(form.Close());
        EXPECT_TRUE(form.Window());
        const auto boxes = catcher.Boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].Text, L"the probe keeps its window");
        EXPECT_TRUE(boxes[0].Icon);
    }
}

TEST_F(ToolkitWin, ShutdownAsksTheCloseQuestion) {
    {
        // Called off by another program: the window stays and is asked again.
        TProbeForm form;
        ASSERT_TRUE(toolkit::ReadFormDescription(form, ProbeDescription()));
        EXPECT_EQ(SendMessageW(form.Window(), WM_QUERYENDSESSION, 0, 0), TRUE);
        SendMessageW(form.Window(), WM_ENDSESSION, FALSE, 0);
        EXPECT_TRUE(form.Window());
        form.Answer = false;
        EXPECT_EQ(SendMessageW(form.Window(), WM_QUERYENDSESSION, 0, 0), FALSE);
        EXPECT_EQ(form.Questions, 2);
    }
    {
        // The session ends after a yes: no second question, the window goes.
        TProbeForm form;
        ASSERT_TRUE(toolkit::ReadFormDescription(form, ProbeDescription()));
        EXPECT_EQ(SendMessageW(form.Window(), WM_QUERYENDSESSION, 0, 0), TRUE);
        SendMessageW(form.Window(), WM_ENDSESSION, TRUE, 0);
        EXPECT_EQ(form.Questions, 1);
        EXPECT_FALSE(form.Window());
    }
    {
        // A forced end asks no question first: the form is asked as it ends.
        TProbeForm form;
        ASSERT_TRUE(toolkit::ReadFormDescription(form, ProbeDescription()));
        SendMessageW(form.Window(), WM_ENDSESSION, TRUE, 0);
        EXPECT_EQ(form.Questions, 1);
        EXPECT_FALSE(form.Window());
    }
}

// In whichever of the two code pages the session has.
class ToolkitCodePages : public WindowSuite {
protected:
    void SetUp() override { ASSERT_TRUE(GetACP() == 932 || GetACP() == 1252) << "code page " << GetACP(); }
};

// Edit texts in the ANSI code page, both ways: a character the page lacks
// becomes "?", never a look-alike it has.
TEST_F(ToolkitCodePages, EditTextIsInTheAnsiCodePage) {
    TProbeForm form;
    ASSERT_TRUE(toolkit::ReadFormDescription(form, ProbeDescription()));
    const struct {
        std::wstring Shown;
        std::string In932;
        std::string In1252;
    } cases[] = {
        {L"京都府", kKyoto, "???"},
        {L"ｶﾀｶﾅ", "\xb6\xc0\xb6\xc5", "????"},  // half-width katakana: one byte each in 932
        {L"abc 東京都", "abc " + kTokyo, "abc ???"},
        {L"", "", ""},
        {L"Ω", "\x83\xb6", "?"},
        {L"é", "?", "\xe9"},
        {L"ＡＢＣ", "\x82\x60\x82\x61\x82\x62", "???"},  // full-width: not "ABC" in 1252
        {L"한", "?", "?"},
        // Beyond the Basic Multilingual Plane, a surrogate pair: one "?" for
        // the character, not one for each half; a lone half is one too.
        {L"a\U0001F600b", "a?b", "a?b"},
        {L"\U0001F600\U0001F600", "??", "??"},
        {L"\U00020BB7野家", "?\x96\xec\x89\xc6", "???"},
        {std::wstring(L"a") + wchar_t{0xD83D} + L"b", "a?b", "a?b"},
        {std::wstring(L"a") + wchar_t{0xDE00} + wchar_t{0xD83D} + L"b", "a??b", "a??b"},
    };
    for (const auto& text : cases) {
        const std::string& ansi = GetACP() == 932 ? text.In932 : text.In1252;
        SetWindowTextW(toolkit::HandleOf(*form.Edit1), text.Shown.c_str());
        EXPECT_EQ(form.Edit1->Text(), ansi) << "code page " << GetACP();
        // Where the page has every character, the text comes back whole.
        if (ansi.find('?') != std::string::npos) continue;
        form.Edit1->SetText(ansi);
        EXPECT_EQ(TextOf(toolkit::HandleOf(*form.Edit1)), text.Shown) << "code page " << GetACP();
    }
}

TEST_F(ToolkitWin, ButtonClicksRunTheHandlerAndWhatItThrowsIsShown) {
    TMessageCatcher catcher;
    TProbeForm form;
    ASSERT_TRUE(toolkit::ReadFormDescription(form, ProbeDescription()));
    SendMessageW(toolkit::HandleOf(*form.Button1), BM_CLICK, 0, 0);
    EXPECT_EQ(form.Clicks, 1);
    form.ThrowOnClick = true;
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
    FApplication->Title = "kyoyu_toolkit_tests";
    const auto boxes = catcher.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Title, L"東京都");
    EXPECT_EQ(boxes[0].Text, L"東京都\r\n京都府\r\none\r\ntwo");
    EXPECT_FALSE(boxes[0].Icon);
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const RECT& box = boxes[0].Bounds;
    EXPECT_LE(std::abs((box.left + box.right) - (work.left + work.right)), 2);
    EXPECT_LE(std::abs((box.top + box.bottom) - (work.top + work.bottom)), 2);
}

}  // namespace

namespace {

// The box belongs to the active form and is centred on it, kept within the
// work area; with no form it is centred on the screen (above).
TEST_F(ToolkitWin, ShowMessageBelongsToTheActiveFormAndIsCentredOnIt) {
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const struct {
        const char* What;
        POINT At;          // the form's outer frame
        const char* Edge;  // where the work area stops the box, if it does
    } cases[] = {
        {"off the screen's centre", {work.left + 40, work.top + 30}, ""},
        {"at the bottom right", {work.right - 160, work.bottom - 100}, "bottom right"},
        {"beyond the top left", {work.left - 250, work.top - 180}, "top left"},
    };
    for (const auto& place : cases) {
        TMessageCatcher catcher;
        TProbeForm form;
        ASSERT_TRUE(toolkit::ReadFormDescription(form, ProbeDescription()));
        form.Show();
        SetWindowPos(form.Window(), nullptr, place.At.x, place.At.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        SetActiveWindow(form.Window());
        ASSERT_EQ(GetActiveWindow(), form.Window()) << place.What;
        toolkit::ShowMessage(kTokyo);
        const auto boxes = catcher.Boxes();
        ASSERT_EQ(boxes.size(), 1u) << place.What;
        EXPECT_EQ(boxes[0].Owner, form.Window()) << place.What;
        EXPECT_EQ(boxes[0].Text, L"東京都") << place.What;
        RECT window{};
        GetWindowRect(form.Window(), &window);
        const RECT& box = boxes[0].Bounds;
        EXPECT_TRUE(box.left >= work.left && box.top >= work.top && box.right <= work.right && box.bottom <= work.bottom)
            << place.What << ": " << box.left << "," << box.top << " to " << box.right << "," << box.bottom;
        const std::string edge = place.Edge;
        if (edge.empty()) {
            EXPECT_LE(std::abs((box.left + box.right) - (window.left + window.right)), 2) << place.What;
            EXPECT_LE(std::abs((box.top + box.bottom) - (window.top + window.bottom)), 2) << place.What;
        } else if (edge == "bottom right") {
            EXPECT_EQ(box.right, work.right) << place.What;
            EXPECT_EQ(box.bottom, work.bottom) << place.What;
        } else {
            EXPECT_EQ(box.left, work.left) << place.What;
            EXPECT_EQ(box.top, work.top) << place.What;
        }
    }
}

template <class TText>
TText Repeated(const TText& Text, int Times) {
    TText repeated;
    for (int i = 0; i < Times; ++i) repeated += Text;
    return repeated;
}

// The system sizes a box to its text and buttons alone; the title bar needs
// room for the title beside its buttons, unless that is wider than the work
// area, which then holds the box; the text stays as it was.
TEST_F(ToolkitWin, ShowMessageLeavesItsTitleRoom) {
    const struct {
        std::string Title;
        std::wstring ShownTitle;
        std::string Text;
        std::wstring ShownText;
    } cases[] = {
        {"kyoyu", L"kyoyu", "", L""},
        {Repeated(kTokyo + kKyoto, 2) + kTokyo, L"東京都京都府東京都京都府東京都", kTokyo, L"東京都"},
        {Repeated(kTokyo + kKyoto, 40), Repeated(std::wstring(L"東京都京都府"), 40), kTokyo, L"東京都"},
    };
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    HFONT captionFont = CreateFontIndirectW(&metrics.lfCaptionFont);
    HDC screen = GetDC(nullptr);
    HGDIOBJ previous = SelectObject(screen, captionFont);
    for (const auto& box : cases) {
        SIZE title{};
        GetTextExtentPoint32W(screen, box.ShownTitle.c_str(), static_cast<int>(box.ShownTitle.size()), &title);
        TMessageCatcher catcher;
        FApplication->Title = box.Title;
        toolkit::ShowMessage(box.Text);
        FApplication->Title = "kyoyu_toolkit_tests";
        const auto boxes = catcher.Boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].Title, box.ShownTitle);
        EXPECT_EQ(boxes[0].Text, box.ShownText);
        const RECT& bounds = boxes[0].Bounds;
        EXPECT_TRUE(bounds.left >= work.left && bounds.right <= work.right)
            << "from " << bounds.left << " to " << bounds.right << " of " << work.right;
        const LONG room = title.cx + 3 * GetSystemMetrics(SM_CXSIZE);
        if (room <= work.right - work.left) {
            EXPECT_GE(bounds.right - bounds.left, room) << "title " << title.cx << " px";
        }
    }
    SelectObject(screen, previous);
    ReleaseDC(nullptr, screen);
    DeleteObject(captionFont);
}

}  // namespace
