// Message boxes as QMessageBox, centred on the screen.
#include "toolkit/Dialogs.h"

#include <QMessageBox>
#include <QScreen>
#include <QShowEvent>

#include "QtBackend.h"
#include "toolkit/Application.h"

namespace toolkit {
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

// Every CR LF or lone CR becomes LF, the line end the box knows.
QString MessageLines(QString Text) {
    Text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    Text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return Text;
}

void ShowBox(const QString& Text, QMessageBox::Icon Icon) {
    // No parent: centred on the screen, not on some window.
    TMessageBox box(Icon, qt::FromMultiByte(Application->Title), MessageLines(Text), QMessageBox::Ok);
    // A block text that looks like markup is still shown as it stands.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

}  // namespace

void ShowMessage(const std::string& Text) { ShowBox(qt::FromMultiByte(Text), QMessageBox::NoIcon); }

void qt::ShowErrorMessage(const QString& Text) { ShowBox(Text, QMessageBox::Critical); }

}  // namespace toolkit
