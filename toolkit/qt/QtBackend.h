#pragma once
// What the Qt backend's files share among themselves.

#include <QMargins>
#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/CodePage_posix.h"
#include "toolkit/Backend.h"

class QFont;
class QWidget;

namespace toolkit::qt {

// Descriptions, and the names in them, are UTF-8 on every system.
inline QString FromUtf8(std::string_view Text) { return QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size())); }

// The system's multi-byte strings (the texts of boxes, captions and message
// boxes) are in the block's encoding, so that a box's text is what the block
// stores: UTF-8 unless the program named another.
inline QString FromMultiByte(std::string_view Text) { return FromUtf8(platform::Utf8TextFromBlock(Text)); }
inline std::string ToMultiByte(const QString& Text) { return platform::BlockTextFromUtf8(Text.toStdString()); }

// Makes the widget of Control on Parent, a form's widget, which holds it
// until the control's peer goes.
std::unique_ptr<TControlPeer> MakeControlWidget(TControl& Control, const TControlDescription& Description,
                                                QWidget& Parent);

// The frame a window manager gave the top-level Widget, around its client
// area; none while Qt knows no frame that holds the client area: before a
// window manager has framed it, and the half-made ones Qt reports while it
// frames it (no decorations yet, or a 1x1 frame window).
std::optional<QMargins> KnownFrame(const QWidget& Widget);

// Maps "ＭＳ Ｐゴシック", which Linux lacks and fontconfig would replace with
// a Latin face, to IPA P Gothic (the proportional IPA Gothic) first and then
// to any installed face that writes Japanese, and makes it, at 12 pixels, the
// application's default face, as it is on the desktops the forms were drawn
// for: message boxes use it, and so does the text an edit box lays out while
// it is being made, before its form's font reaches it (otherwise a second,
// Latin face is loaded at start-up for nothing).
void UseJapaneseFaces();

// Says once on standard error, naming the package to install, when no
// installed face writes every character of Description's texts in Font,
// which Qt would then draw as boxes.
void SayWhenNoFaceWrites(const QFont& Font, const TFormDescription& Description);

// Gives Widget the description's accessible name and description, where it
// has them, for AT-SPI; the first call also makes forms frames to it and
// gives edit boxes their text interface.
void SetAccessibleText(QWidget& Widget, const TAccessibleText& Text);

// Where the user has no session bus, keeps the program from starting one
// and from waiting on it: called before QApplication is made.
void KeepOffAutolaunchedBus();

}  // namespace toolkit::qt
