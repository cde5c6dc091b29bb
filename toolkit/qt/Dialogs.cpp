// Message boxes as QMessageBox, centred on the screen.
#include <QMessageBox>
#include <QScreen>
#include <QShowEvent>

#include "QtBackend.h"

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

}  // namespace

void ShowMessageBox(const std::string& Title, const std::string& Text, TMessageKind Kind) {
    // No parent: centred on the screen, not on some window.
    TMessageBox box(Kind == TMessageKind::Error ? QMessageBox::Critical : QMessageBox::NoIcon,
                    qt::FromMultiByte(Title), qt::FromMultiByte(Text), QMessageBox::Ok);
    // A block text that looks like markup is still shown as it stands.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

}  // namespace toolkit
