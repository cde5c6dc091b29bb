#pragma once
// The standard controls: single-line edit boxes and push buttons. Texts are
// the system's multi-byte strings, in the block's encoding
// (platform/text/CodePage.h): the ANSI code page on Windows, UTF-8 on Linux
// unless KYOYU_ENCODING names another; the backends convert.

#include <string>

#include "Controls.h"

namespace toolkit {

// A single-line edit box; its text is read and written whole.
class TEdit : public TControl {
public:
    static constexpr const char* kClassName = "TEdit";
    explicit TEdit(std::string Name) : TControl(std::move(Name)) {}
    const char* ClassName() const override { return kClassName; }

    std::string Text() const;
    void SetText(const std::string& Value);
};

// A push button. OnClick fires on a mouse click, on Space and on Return or
// the keypad's Enter while the button has the focus.
class TButton : public TControl {
public:
    static constexpr const char* kClassName = "TButton";
    explicit TButton(std::string Name) : TControl(std::move(Name)) {}
    const char* ClassName() const override { return kClassName; }

    std::string Caption() const;
    void SetCaption(const std::string& Value);

    // Presses the button as the user would: OnClick runs, and what it throws
    // is shown by the application.
    void Click();

    TNotifyEvent OnClick;
};

// The window a backend gives a control. Descriptions make edit boxes and
// buttons only (see BindDescription): a control that is no button is an
// edit box, for every backend.
enum class TControlKind { Edit, Button };
TControlKind KindOf(const TControl& Control);

}  // namespace toolkit
