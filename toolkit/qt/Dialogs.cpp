#include "Dialogs.h"

#include <QMessageBox>
#include <QScreen>
#include <QShowEvent>

#include "Application.h"

namespace platform {

namespace {

// Qt places a box before it has sized itself to its text, so its centre
// lands off the screen's; this places it again once the size is final, still
// before it is mapped.
class TMessageBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent* Event) override {
        QMessageBox::showEvent(Event);
        if (Event->spontaneous()) return;
        const QRect screen = this->screen()->availableGeometry();
        const QSize outer = frameGeometry().size();
        move(screen.center() - QPoint(outer.width() / 2, outer.height() / 2));
    }
};

void ShowBox(const QString& Text, QMessageBox::Icon Icon) {
    // No parent: centred on the screen, not on some window.
    TMessageBox box(Icon, Application->Title, MessageLines(Text), QMessageBox::Ok);
    // A block text that looks like markup is still shown as it stands.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

}  // namespace

QString MessageLines(QString Text) {
    Text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    Text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return Text;
}

void ShowMessage(const QString& Text) { ShowBox(Text, QMessageBox::NoIcon); }

void ShowErrorMessage(const QString& Text) { ShowBox(Text, QMessageBox::Critical); }

}  // namespace platform
