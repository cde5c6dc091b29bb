#include "Form.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QFont>
#include <QShowEvent>

#include "Application.h"

namespace platform {

TForm::TForm(QWidget* Parent) : QWidget(Parent) {}

void TForm::SetColor(QPalette::ColorRole Value) {
    FColor = Value;
    QPalette colours = palette();
    colours.setColor(QPalette::Window, colours.color(Value));
    setPalette(colours);
    setAutoFillBackground(true);
}

void TForm::SetOuterGeometry(const QRect& Outer) {
    FOuter = Outer;
    FFramePending = true;
    // Without a window manager there is no frame and the sizes are the same.
    resize(Outer.size());
    move(Outer.topLeft());
}

void TForm::showEvent(QShowEvent* Event) {
    QWidget::showEvent(Event);
    FitFrame();
    // Sent before the window is mapped, so no click can come first. Later show
    // events (a restore after minimising) are not a new showing of the form.
    if (FShown) return;
    FShown = true;
    CallHandler([this] { emit OnShow(); });
}

void TForm::closeEvent(QCloseEvent* Event) {
    // Stays no when a handler throws: it has not agreed to the close.
    bool canClose = false;
    CallHandler([&] {
        bool answer = true;
        emit OnCloseQuery(answer);
        canClose = answer;
    });
    if (!canClose) {
        Event->ignore();
        return;
    }
    Event->accept();
    if (Application && Application->MainForm() == this) QCoreApplication::quit();
}

void TForm::moveEvent(QMoveEvent* Event) {
    QWidget::moveEvent(Event);
    FitFrame();
}

void TForm::changeEvent(QEvent* Event) {
    QWidget::changeEvent(Event);
    // Done as the font is set, before the description makes the controls, so
    // that they lay out their texts once.
    if (Event->type() != QEvent::FontChange || !testAttribute(Qt::WA_SetFont) || font().pointSizeF() <= 0) return;
    QFont inPixels = font();
    inPixels.setPixelSize(qRound(inPixels.pointSizeF() * FPixelsPerInch / 72.0));
    setFont(inPixels);
}

void TForm::FitFrame() {
    if (!FFramePending) return;
    const QSize frame = frameGeometry().size() - size();
    if (frame.isNull()) return;
    FFramePending = false;
    resize(FOuter.size() - frame);
    move(FOuter.topLeft());
}

}  // namespace platform
