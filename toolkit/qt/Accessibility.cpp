// What screen readers find through AT-SPI: the description's accessible
// names, forms as frames, edit boxes whose text is read whole, and no wait on
// a session bus that nobody started.
#include <QAccessible>
#include <QAccessibleWidget>
#include <QLineEdit>
#include <QWidget>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "QtBackend.h"

namespace toolkit {
namespace {

// An edit box's text as Qt's own line edit gives it, but for one answer:
// Qt's says that every character's attributes run from the character to
// itself, and Orca, which reads a line as the runs it is given, then drops
// the last character ("Toky" for Tokyo). An edit box has one font and one
// colour, so its text is one run from its first character to its last.
class TEditAccessible : public QAccessibleWidget,
                        public QAccessibleTextInterface,
                        public QAccessibleEditableTextInterface {
public:
    explicit TEditAccessible(QLineEdit* Edit) : QAccessibleWidget(Edit, QAccessible::EditableText) {
        addControllingSignal(QStringLiteral("textChanged(const QString&)"));
        addControllingSignal(QStringLiteral("returnPressed()"));
    }

    QString text(QAccessible::Text Kind) const override {
        if (Kind == QAccessible::Value) return Edit()->text();
        return QAccessibleWidget::text(Kind);
    }
    void setText(QAccessible::Text Kind, const QString& Value) override {
        if (Kind == QAccessible::Value) Edit()->setText(Value);
        else QAccessibleWidget::setText(Kind, Value);
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.editable = !Edit()->isReadOnly();
        state.readOnly = Edit()->isReadOnly();
        state.selectableText = true;
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType Kind) override {
        if (Kind == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        if (Kind == QAccessible::EditableTextInterface) return static_cast<QAccessibleEditableTextInterface*>(this);
        return QAccessibleWidget::interface_cast(Kind);
    }

    // QAccessibleTextInterface
    QString attributes(int /*Offset*/, int* StartOffset, int* EndOffset) const override {
        *StartOffset = 0;
        *EndOffset = characterCount();
        return {};
    }
    void selection(int SelectionIndex, int* StartOffset, int* EndOffset) const override {
        *StartOffset = *EndOffset = 0;
        if (SelectionIndex != 0 || !Edit()->hasSelectedText()) return;
        *StartOffset = Edit()->selectionStart();
        *EndOffset = *StartOffset + static_cast<int>(Edit()->selectedText().size());
    }
    int selectionCount() const override { return Edit()->hasSelectedText() ? 1 : 0; }
    void addSelection(int StartOffset, int EndOffset) override { setSelection(0, StartOffset, EndOffset); }
    void removeSelection(int SelectionIndex) override {
        if (SelectionIndex == 0) Edit()->deselect();
    }
    void setSelection(int SelectionIndex, int StartOffset, int EndOffset) override {
        if (SelectionIndex == 0) Edit()->setSelection(StartOffset, EndOffset - StartOffset);
    }
    int cursorPosition() const override { return Edit()->cursorPosition(); }
    void setCursorPosition(int Position) override { Edit()->setCursorPosition(Position); }
    QString text(int StartOffset, int EndOffset) const override {
        if (StartOffset > EndOffset) return {};
        return Edit()->text().mid(StartOffset, EndOffset - StartOffset);
    }
    int characterCount() const override { return static_cast<int>(Edit()->text().size()); }
    QRect characterRect(int Offset) const override {
        // Where the character is drawn: the text's place in the box, as the
        // edit lays it out from its left margin, less what it has scrolled
        // (told by where it draws its cursor, which it gives input methods).
        const QFontMetrics metrics = Edit()->fontMetrics();
        const QString text = Edit()->text();
        const QRect cursor = Edit()->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        const int scrolled =
            metrics.horizontalAdvance(text.left(Edit()->cursorPosition())) - (cursor.left() - TextLeft());
        const int left = TextLeft() + metrics.horizontalAdvance(text.left(Offset)) - scrolled;
        const int width = Offset < text.size() ? metrics.horizontalAdvance(text.at(Offset)) : 1;
        const QRect local(left, (Edit()->height() - metrics.height()) / 2, width, metrics.height());
        return QRect(Edit()->mapToGlobal(local.topLeft()), local.size());
    }
    int offsetAtPoint(const QPoint& Point) const override { return Edit()->cursorPositionAt(Edit()->mapFromGlobal(Point)); }
    void scrollToSubstring(int StartIndex, int EndIndex) override {
        Edit()->setCursorPosition(EndIndex);
        Edit()->setCursorPosition(StartIndex);
    }

    // QAccessibleEditableTextInterface
    void deleteText(int StartOffset, int EndOffset) override { replaceText(StartOffset, EndOffset, QString()); }
    void insertText(int Offset, const QString& Text) override { replaceText(Offset, Offset, Text); }
    void replaceText(int StartOffset, int EndOffset, const QString& Text) override {
        Edit()->setText(Edit()->text().replace(StartOffset, EndOffset - StartOffset, Text));
    }

private:
    QLineEdit* Edit() const { return static_cast<QLineEdit*>(widget()); }
    // Where the edit starts drawing its text, in its own coordinates.
    int TextLeft() const { return Edit()->contentsRect().left() + Edit()->textMargins().left(); }
};

// A form is a frame to screen readers, named by its title; Qt takes any
// other top-level widget for a bare filler. An edit box of a form reports
// its text's attributes truly (TEditAccessible).
QAccessibleInterface* ControlAccessible(const QString& /*ClassName*/, QObject* Object) {
    auto* widget = qobject_cast<QWidget*>(Object);
    if (!widget) return nullptr;
    if (widget->isWindow() && dynamic_cast<TFormPeer*>(widget)) return new QAccessibleWidget(widget, QAccessible::Window);
    if (auto* edit = qobject_cast<QLineEdit*>(widget); edit && dynamic_cast<TControlPeer*>(widget))
        return new TEditAccessible(edit);
    return nullptr;
}

bool HasSessionBus() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) return true;
    // The user's bus of a systemd session, which libdbus finds by itself.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat bus {};
    return runtime && *runtime && stat((std::string(runtime) + "/bus").c_str(), &bus) == 0 && S_ISSOCK(bus.st_mode);
}

}  // namespace

void qt::SetAccessibleText(QWidget& Widget, const TAccessibleText& Text) {
    static const bool controlsKnown = (QAccessible::installFactory(ControlAccessible), true);
    (void)controlsKnown;
    if (!Text.Name.empty()) Widget.setAccessibleName(FromUtf8(Text.Name));
    if (!Text.Description.empty()) Widget.setAccessibleDescription(FromUtf8(Text.Description));
}

void qt::KeepOffAutolaunchedBus() {
    if (HasSessionBus()) return;
    // Without a session bus libdbus would start one through X11 (dbus-launch),
    // and Qt's accessibility bridge waits on it in the window's thread, for
    // up to 25 s a call, whenever neither that bus nor the accessibility bus
    // it leads to answers. An address of no known kind fails at once instead.
    // A screen reader runs in a session that has its bus, and is heard there.
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
}

}  // namespace toolkit
