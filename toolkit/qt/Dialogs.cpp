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
#include <optional>

#include "QtBackend.h"

namespace toolkit {
namespace {

TRect ToRect(const QRect& Rect) { return {Rect.x(), Rect.y(), Rect.width(), Rect.height()}; }

class TMessageBox : public QMessageBox {
public:
    TMessageBox(Icon Kind, const QString& Title, const QString& Text, QWidget* Owner)
        : QMessageBox(Kind, Title, Text, QMessageBox::Ok, Owner) {
        FFrameLooks.setInterval(kFrameLookInterval);
        connect(&FFrameLooks, &QTimer::timeout, this, [this] { LookForFrame(); });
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
        FPlacedFor = Placing();
        FFrameLooksMade = 0;
        FSteadyLooks = 0;
        Place();
        FFrameLooks.start();
    }

    // Until a window manager frames the box its frame is a guess (Place).
    // While it frames it, Qt reports half-made frames (no decorations yet, or
    // a 1x1 frame window) and, from the window manager's first look, the size
    // the box had before it sized itself. So the box is placed again, wherever
    // the window manager put the guess, at each frame and size it gets, until
    // they stay the same for a while. A frame may change with no move, hence
    // the timer.
    void moveEvent(QMoveEvent* Event) override {
        QMessageBox::moveEvent(Event);
        if (FFrameLooks.isActive()) FollowFrame();
    }

private:
    std::optional<QMargins> KnownFrame() const { return qt::KnownFrame(*this); }

    static QMargins Between(const QRect& Outer, const QRect& Inner) {
        return QMargins(Inner.left() - Outer.left(), Inner.top() - Outer.top(), Outer.right() - Inner.right(),
                        Outer.bottom() - Inner.bottom());
    }

    // What the box's place follows from.
    struct TPlacing {
        std::optional<QMargins> Frame;
        QSize Size;
        QRect Around;
        bool operator==(const TPlacing&) const = default;
    };
    TPlacing Placing() const { return {KnownFrame(), size(), Around()}; }

    // Places the box again if what its place follows from changed since it
    // was last placed; whether it did.
    bool FollowFrame() {
        const TPlacing placing = Placing();
        if (placing == FPlacedFor) return false;
        FPlacedFor = placing;
        Place();
        return true;
    }

    void LookForFrame() {
        FSteadyLooks = FollowFrame() ? 0 : FSteadyLooks + 1;
        if ((FPlacedFor.Frame && FSteadyLooks >= kSteadyLooks) || ++FFrameLooksMade >= kFrameLooks)
            FFrameLooks.stop();
    }

    QRect Around() const {
        return parentWidget() ? parentWidget()->frameGeometry() : screen()->availableGeometry();
    }

    // The frame around the client area; before a window manager has framed
    // the box, Qt knows none, and it will be framed as its owner was.
    QMargins Frame() const {
        if (const std::optional<QMargins> frame = KnownFrame()) return *frame;
        const QWidget* owner = parentWidget();
        return owner ? Between(owner->frameGeometry(), owner->geometry()) : QMargins();
    }

    void Place() {
        const QMargins frame = Frame();
        const TRect place = PlaceBox({width() + frame.left() + frame.right(), height() + frame.top() + frame.bottom()},
                                     ToRect(Around()), ToRect(screen()->availableGeometry()));
        // Qt places the frame where it knows one; else the client area, and
        // a half-made frame starts where the client area does.
        const QPoint target =
            QPoint(place.Left, place.Top) + (KnownFrame() ? QPoint() : QPoint(frame.left(), frame.top()));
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

    // How often a box looks for its frame, how many looks the same frame and
    // size must last to be the window manager's last, and how many it makes
    // at most: a window manager frames a box within a second and finishes
    // within some tens of milliseconds, and one that never frames it leaves
    // the guess.
    static constexpr int kFrameLookInterval = 20;
    static constexpr int kSteadyLooks = 10;
    static constexpr int kFrameLooks = 100;

    TPlacing FPlacedFor;
    int FFrameLooksMade = 0;
    int FSteadyLooks = 0;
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
