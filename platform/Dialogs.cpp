#include "Dialogs.h"

#include <QMessageBox>

#include "Application.h"

namespace platform {

namespace {

void ShowBox(const QString& Text, QMessageBox::Icon Icon) {
    // No parent: the box is centred on the screen, not on some window.
    QMessageBox box(Icon, Application->Title, MessageLines(Text), QMessageBox::Ok);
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
