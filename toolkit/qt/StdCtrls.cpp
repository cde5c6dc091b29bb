// Edit boxes as QLineEdit and push buttons as QPushButton.
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

#include "QtBackend.h"
#include "toolkit/StdCtrls.h"

namespace toolkit {
namespace {

// Both widgets keep their text as text().
template <class TWidget>
class TControlWidget : public TWidget, public TControlPeer {
public:
    TControlWidget(const TControlDescription& Description, QWidget& Parent) : TWidget(&Parent) {
        this->setObjectName(qt::FromUtf8(Description.Name));
        this->setText(qt::FromUtf8(Description.Text));
        qt::SetAccessibleText(*this, Description.Accessible);
        SetBoundsRect(Description.Bounds);
    }

    TRect BoundsRect() const override {
        const QRect bounds = this->geometry();
        return {bounds.x(), bounds.y(), bounds.width(), bounds.height()};
    }
    void SetBoundsRect(const TRect& Value) override { this->setGeometry(Value.Left, Value.Top, Value.Width, Value.Height); }
    std::string Text() const override { return qt::ToMultiByte(this->text()); }
    void SetText(const std::string& Value) override { this->setText(qt::FromMultiByte(Value)); }
};

class TButtonWidget : public TControlWidget<QPushButton> {
public:
    TButtonWidget(TButton& Button, const TControlDescription& Description, QWidget& Parent)
        : TControlWidget(Description, Parent) {
        // Mouse and Space end here, and Enter through keyPressEvent.
        connect(this, &QAbstractButton::clicked, this, [&Button] { Button.Click(); });
    }

protected:
    void keyPressEvent(QKeyEvent* Event) override {
        // Outside a dialog Qt leaves Return and the keypad's Enter to the
        // window; here they press the button. Qt marks a key of the keypad
        // with a modifier of its own, which is no modifier the user holds.
        const bool enter = Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter;
        const bool held = (Event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier;
        if (enter && !held && !Event->isAutoRepeat()) {
            click();
            return;
        }
        QPushButton::keyPressEvent(Event);
    }
};

}  // namespace

std::unique_ptr<TControlPeer> qt::MakeControlWidget(TControl& Control, const TControlDescription& Description,
                                                    QWidget& Parent) {
    if (KindOf(Control) == TControlKind::Button)
        return std::make_unique<TButtonWidget>(static_cast<TButton&>(Control), Description, Parent);
    return std::make_unique<TControlWidget<QLineEdit>>(Description, Parent);
}

}  // namespace toolkit
