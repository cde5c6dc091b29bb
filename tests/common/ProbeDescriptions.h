#pragma once
// The probe form's description (fixtures/ProbeForm.ui), which both toolkit
// suites build, and the ways of spoiling it that both must refuse. The suite
// defines KYOYU_FIXTURES, the fixtures' folder as its system reaches it.

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace testing_support {

// The probe form: Edit1 (東京都) and Button1 at 192,114, 309x228 outside,
// titled 共有メモリのテスト in ＭＳ Ｐゴシック at 9 points, painted with
// QPalette::Button; Button1 comes first in the tab order; OnShow,
// OnCloseQuery and Button1's OnClick are bound to the form's handlers. The
// form is described to screen readers as プローブのフォーム, and Edit1 is
// named 送信するテキスト and described as 共有メモリへ送るテキスト.
inline std::string ProbeDescription() {
    std::ifstream file(KYOYU_FIXTURES "/ProbeForm.ui", std::ios::binary);
    if (!file) throw std::runtime_error("no probe form description in " KYOYU_FIXTURES);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Description with every From replaced by To; throws when it has no From.
inline std::string Replaced(std::string Description, const std::string& From, const std::string& To) {
    std::size_t at = Description.find(From);
    if (at == std::string::npos) throw std::logic_error("the probe description has no " + From);
    for (; at != std::string::npos; at = Description.find(From, at + To.size())) Description.replace(at, From.size(), To);
    return Description;
}

// A description that does not fit the probe form: the probe's with From
// replaced by To. Reading it fails, with a message that contains Named,
// before any window is made.
struct TDescriptionMismatch {
    const char* What;
    const char* From;
    const char* To;
    const char* Named;
};

inline constexpr TDescriptionMismatch kDescriptionMismatches[] = {
    {"handler misspelt", "Button1Click()", "Buton1Click()", "Buton1Click()"},
    {"event misspelt", "<signal>OnClick()", "<signal>OnClik()", "OnClik()"},
    {"handler takes other arguments", "<slot>FormShow()", "<slot>FormCloseQuery(bool&amp;)", "FormCloseQuery(bool&)"},
    {"unknown sender", "<sender>Button1", "<sender>Button9", "Button9"},
    {"connection part misspelt", "<receiver>ProbeForm</receiver>", "<reciever>ProbeForm</reciever>", "<reciever>"},
    {"control field without its control", "name=\"Button1\"", "name=\"ButtonOne\"", "Button1"},
    {"description of another form", "\"TProbeForm\"", "\"TOtherForm\"", "TOtherForm"},
    {"control of unknown class", "\"TButton\"", "\"TLabel\"", "TLabel"},
    {"element a form does not have", "  <widget class=\"TButton\"", "  <layout class=\"QVBoxLayout\"/>\n  <widget class=\"TButton\"",
     "<layout>"},
    {"property misspelt", "\"geometry\"", "\"geometri\"", "geometri"},
    {"property of the form on a control", "<property name=\"text\">\n    <string>東京都",
     "<property name=\"windowTitle\">\n    <string>東京都", "Edit1 has no property windowTitle"},
    {"value in the wrong element", "<enum>QPalette::Button</enum>", "<string>QPalette::Button</string>", "<string>"},
    {"accessible name misspelt", "\"accessibleName\"", "\"accesibleName\"", "accesibleName"},
    {"accessible name on the form", "<property name=\"accessibleDescription\">\n   <string>プローブ",
     "<property name=\"accessibleName\">\n   <string>プローブ", "ProbeForm has no property accessibleName"},
    {"accessible name in the wrong element", "<string>送信するテキスト</string>", "<number>送信するテキスト</number>",
     "<number>"},
    {"rectangle edge misspelt", "<width>113</width>", "<widht>113</widht>", "<widht>"},
    {"rectangle edge missing", "<height>25</height>", "", "height"},
    {"font part misspelt", "<pointsize>9</pointsize>", "<pointsze>9</pointsze>", "<pointsze>"},
    {"unknown colour", "QPalette::Button", "QPalette::Buton", "QPalette::Buton"},
    {"colour without its palette", "QPalette::Button", "Button", "colour Button"},
    {"tab stop of no control", "<tabstop>Button1", "<tabstop>Button2", "Button2"},
    {"tab stop misspelt", "<tabstop>Edit1</tabstop>", "<tabstp>Edit1</tabstp>", "<tabstp>"},
    {"not a number", "<x>192</x>", "<x>19Z</x>", "19Z"},
    {"broken XML", "</connections>", "</connection>", "unreadable"},
};

}  // namespace testing_support
