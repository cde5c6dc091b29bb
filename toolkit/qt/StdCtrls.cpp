#include "StdCtrls.h"

#include <QKeyEvent>

#include "Application.h"

namespace platform {

TButton::TButton(QWidget* Parent) : QPushButton(Parent) {
    connect(this, &QAbstractButton::clicked, this, [this] { CallHandler([this] { emit OnClick(); }); });
}

void TButton::keyPressEvent(QKeyEvent* Event) {
    // Outside a dialog Qt leaves Enter to the window; here it presses the button.
    const bool enter = Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter;
    if (enter && Event->modifiers() == Qt::NoModifier && !Event->isAutoRepeat()) {
        click();
        return;
    }
    QPushButton::keyPressEvent(Event);
}

}  // namespace platform
