// Message boxes as QMessageBox, owned by their form's widget and centred on
// it, or centred on the screen.
#include <QApplication>
#include <QFontMetrics>
#include <QMessageBox>
#include <QScreen>
#include <QShowEvent>

#include "QtBackend.h"

namespace toolkit {
namespace {

TRect ToRect(const QRect& Rect) { return {Rect.x(), Rect.y(), Rect.width(), Rect.height()}; }

class TMessageBox : public QMessageBox {
public:
    TMessageBox(Icon Kind, const QString& Title, const QString& Text, QWidget* Owner)
        : QMessageBox(Kind, Title, Text, QMessageBox::Ok, Owner) {}

protected:
    // QMessageBox sizes itself again at each layout request, narrower than
    // a window manager needs for its title.
    bool event(QEvent* Event) override {
        const bool handled = QMessageBox::event(Event);
        if (Event->type() == QEvent::LayoutRequest) FitTitle();
        return handled;
    }

    // Qt places a box before it has sized itself to its text, so its centre
    // lands off its owner's; this places it again once the size is final,
    // still before it is mapped.
    void showEvent(QShowEvent* Event) override {
        QMessageBox::showEvent(Event);
        if (Event->spontaneous()) return;
        FitTitle();
        const QRect screen = this->screen()->availableGeometry();
        const QWidget* owner = parentWidget();
        const QRect around = owner ? owner->frameGeometry() : screen;
        // Before a window manager has framed the box, Qt knows no frame and
        // places the client area: it will be framed as its owner was.
        QSize frame = frameGeometry().size() - size();
        QPoint client;
        if (frame == QSize(0, 0) && owner) {
            frame = around.size() - owner->size();
            client = owner->geometry().topLeft() - around.topLeft();
        }
        const TRect place = PlaceBox({width() + frame.width(), height() + frame.height()}, ToRect(around), ToRect(screen));
        move(QPoint(place.Left, place.Top) + client);
    }

private:
    void FitTitle() {
        const QFontMetrics metrics(font());
        const int needed = BoxWidthForTitle(metrics.horizontalAdvance(windowTitle()), metrics.height());
        if (width() < needed) setFixedWidth(needed);
    }
};

}  // namespace

void ShowMessageBox(const std::string& Title, const std::string& Text, TMessageKind Kind, TFormPeer* Owner) {
    // Owned by the form's window: the window manager keeps it above that
    // window, and it goes with it.
    TMessageBox box(Kind == TMessageKind::Error ? QMessageBox::Critical : QMessageBox::NoIcon, qt::FromMultiByte(Title),
                    qt::FromMultiByte(Text), dynamic_cast<QWidget*>(Owner));
    // A block text that looks like markup is still shown as it stands.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

TFormPeer* ActiveFormPeer() { return dynamic_cast<TFormPeer*>(QApplication::activeWindow()); }

}  // namespace toolkit
