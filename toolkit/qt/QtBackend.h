#pragma once
// What the Qt backend's files share among themselves.

#include <QString>

#include <string>
#include <string_view>

#include "toolkit/FormDescription.h"
#include "toolkit/Forms.h"

class QWidget;

namespace toolkit::qt {

// The system's multi-byte strings are UTF-8 on Linux.
inline QString FromMultiByte(std::string_view Text) {
    return QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size()));
}
inline std::string ToMultiByte(const QString& Text) { return Text.toStdString(); }

// Makes the widget of Form, already bound to Description, and its controls'
// widgets, with the description's frame, caption, colour, font, texts and
// tab order. The widget is not yet shown. Throws std::runtime_error before
// making anything when the description's colour is unknown.
void MakeFormWidget(TForm& Form, const TFormDescription& Description);

// Makes the widget of Control on Parent.
void MakeControlWidget(TControl& Control, const TControlDescription& Description, QWidget& Parent);

// A modal box with an error sign, for an exception a handler let through.
void ShowErrorMessage(const QString& Text);

// Maps "ＭＳ Ｐゴシック", which Linux lacks and fontconfig would replace with
// a Latin face, to IPA P Gothic (the proportional IPA Gothic) first and then
// to any installed face that writes Japanese, and makes it, at 12 pixels, the
// application's default face, as it is on the desktops the forms were drawn
// for: message boxes use it, and so does the text an edit box lays out while
// it is being made, before its form's font reaches it (otherwise a second,
// Latin face is loaded at start-up for nothing).
void UseJapaneseFaces();

}  // namespace toolkit::qt
