// Message boxes as QMessageBox, owned by their form's widget and centred on
// it, or centred on the screen.
#include <QApplication>
#include <QFontMetrics>
#include <QMargins>
#include <QMessageBox>
#include <QMoveEvent>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>

#include <algorithm>

#include "QtBackend.h"

namespace toolkit {
namespace {

TRect ToRect(const QRect& Rect) { return {Rect.x(), Rect.y(), Rect.width(), Rect.height()}; }

class TMessageBox : public QMessageBox {
public:
    TMessageBox(Icon Kind, const QString& Title, const QString& Text, QWidget* Owner)
        : QMessageBox(Kind, Title, Text, QMessageBox::Ok, Owner) {
        FFrameLooks.setInterval(kFrameLookInterval);
        connect(&FFrameLooks, &QTimer::timeout, this, [this] { PlaceOnceFramed(); });
    }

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
        FFramePending = frameGeometry() == geometry();
        Place();
        if (FFramePending) FFrameLooks.start();
    }

    // Until a window manager frames the box its frame is a guess (Place):
    // once framed, it is placed again with the frame it got, wherever the
    // window manager put the guess. The frame may become known after the
    // last move the window manager makes, so it is looked for on a timer too.
    void moveEvent(QMoveEvent* Event) override {
        QMessageBox::moveEvent(Event);
        PlaceOnceFramed();
    }

    void PlaceOnceFramed() {
        if (!FFramePending) return;
        if (frameGeometry() == geometry()) {
            if (++FFrameLooksMade < kFrameLooks) return;
        } else {
            Place();
        }
        FFramePending = false;
        FFrameLooks.stop();
    }

private:
    // The frame around the client area; before a window manager has framed
    // the box, Qt knows none, and it will be framed as its owner was.
    QMargins Frame() const {
        const auto between = [](const QRect& Outer, const QRect& Inner) {
            return QMargins(Inner.left() - Outer.left(), Inner.top() - Outer.top(), Outer.right() - Inner.right(),
                            Outer.bottom() - Inner.bottom());
        };
        const QWidget* owner = parentWidget();
        if (frameGeometry() != geometry() || !owner) return between(frameGeometry(), geometry());
        return between(owner->frameGeometry(), owner->geometry());
    }

    void Place() {
        const QRect screen = this->screen()->availableGeometry();
        const QRect around = parentWidget() ? parentWidget()->frameGeometry() : screen;
        const QMargins frame = Frame();
        const TRect place = PlaceBox({width() + frame.left() + frame.right(), height() + frame.top() + frame.bottom()},
                                     ToRect(around), ToRect(screen));
        // Qt places the frame where it knows one, else the client area.
        const bool framed = frameGeometry() != geometry();
        const QPoint target = QPoint(place.Left, place.Top) + (framed ? QPoint() : QPoint(frame.left(), frame.top()));
        if (pos() != target) move(target);
    }

    // Wider for the title, and narrower again where a frame not yet known
    // left it beyond the screen.
    void FitTitle() {
        const QFontMetrics metrics(font());
        const QMargins frame = Frame();
        const int room = screen()->availableGeometry().width() - frame.left() - frame.right();
        const int fitted = std::min(std::max(width(), BoxWidthForTitle(metrics.horizontalAdvance(windowTitle()),
                                                                        metrics.height(), room)),
                                    room);
        if (fitted != width()) setFixedWidth(fitted);
    }

    // How often, and how many times, a box whose frame is still unknown looks
    // for it: a window manager frames a box within a second, and one that
    // never does leaves the guess.
    static constexpr int kFrameLookInterval = 20;
    static constexpr int kFrameLooks = 50;

    bool FFramePending = false;
    int FFrameLooksMade = 0;
    QTimer FFrameLooks;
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
