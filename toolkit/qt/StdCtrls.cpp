// Edit boxes as QLineEdit and push buttons as QPushButton.
#include "toolkit/StdCtrls.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

#include <memory>

#include "QtBackend.h"
#include "QtPeers.h"
#include "toolkit/Application.h"

namespace toolkit {
namespace {

class TButtonWidget : public QPushButton {
public:
    TButtonWidget(TButton& Button, QWidget& Parent) : QPushButton(&Parent) {
        // Mouse and Space end here, and Enter through keyPressEvent.
        connect(this, &QAbstractButton::clicked, this, [&Button] { Button.Click(); });
    }

protected:
    void keyPressEvent(QKeyEvent* Event) override {
        // Outside a dialog Qt leaves Enter to the window; here it presses the button.
        const bool enter = Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter;
        if (enter && Event->modifiers() == Qt::NoModifier && !Event->isAutoRepeat()) {
            click();
            return;
        }
        QPushButton::keyPressEvent(Event);
    }
};

QLineEdit* EditOf(const TEdit& Edit) { return static_cast<QLineEdit*>(qt::WidgetOf(Edit)); }
QPushButton* ButtonOf(const TButton& Button) { return static_cast<QPushButton*>(qt::WidgetOf(Button)); }

}  // namespace

void qt::MakeControlWidget(TControl& Control, const TControlDescription& Description, QWidget& Parent) {
    QWidget* widget = nullptr;
    if (auto* button = dynamic_cast<TButton*>(&Control)) {
        auto* made = new TButtonWidget(*button, Parent);
        made->setText(FromMultiByte(Description.Text));
        widget = made;
    } else {  // descriptions make edit boxes and buttons only (see BindDescription)
        auto* made = new QLineEdit(&Parent);
        made->setText(FromMultiByte(Description.Text));
        widget = made;
    }
    widget->setObjectName(FromMultiByte(Control.Name()));
    const TRect& bounds = Description.Bounds;
    widget->setGeometry(bounds.Left, bounds.Top, bounds.Width, bounds.Height);
    auto peer = std::make_unique<TControlPeer>();
    peer->Widget = widget;
    Control.SetPeer(std::move(peer));
}

std::string TEdit::Text() const { return EditOf(*this) ? qt::ToMultiByte(EditOf(*this)->text()) : std::string(); }

void TEdit::SetText(const std::string& Value) {
    if (EditOf(*this)) EditOf(*this)->setText(qt::FromMultiByte(Value));
}

std::string TButton::Caption() const {
    return ButtonOf(*this) ? qt::ToMultiByte(ButtonOf(*this)->text()) : std::string();
}

void TButton::SetCaption(const std::string& Value) {
    if (ButtonOf(*this)) ButtonOf(*this)->setText(qt::FromMultiByte(Value));
}

void TButton::Click() {
    CallHandler([this] {
        if (OnClick) OnClick();
    });
}

}  // namespace toolkit
