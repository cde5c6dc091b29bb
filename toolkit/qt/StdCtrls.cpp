// Edit boxes as QLineEdit and push buttons as QPushButton.
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFrame>

#include <cstdlib>

#include "QtBackend.h"
#include "toolkit/StdCtrls.h"

namespace toolkit {
namespace {

// Both widgets keep their text as text().
template <class TWidget>
class TControlWidget : public TWidget, public TControlPeer {
public:
    TControlWidget(const TControlDescription& Description, QWidget& Parent) : TWidget(&Parent) {
        this->setObjectName(qt::FromUtf8(Description.Name));
        this->setText(qt::FromUtf8(Description.Text));
        qt::SetAccessibleText(*this, Description.Accessible);
        SetBoundsRect(Description.Bounds);
    }

    TRect BoundsRect() const override {
        const QRect bounds = this->geometry();
        return {bounds.x(), bounds.y(), bounds.width(), bounds.height()};
    }
    void SetBoundsRect(const TRect& Value) override { this->setGeometry(Value.Left, Value.Top, Value.Width, Value.Height); }
    std::string Text() const override { return qt::ToMultiByte(this->text()); }
    void SetText(const std::string& Value) override { this->setText(qt::FromMultiByte(Value)); }
};

class TButtonWidget : public TControlWidget<QPushButton> {
public:
    TButtonWidget(TButton& Button, const TControlDescription& Description, QWidget& Parent)
        : TControlWidget(Description, Parent) {
        // Mouse and Space end here, and Enter through keyPressEvent.
        connect(this, &QAbstractButton::clicked, this, [&Button] { Button.Click(); });
    }

protected:
    void keyPressEvent(QKeyEvent* Event) override {
        // Outside a dialog Qt leaves Return and the keypad's Enter to the
        // window; here they press the button. Qt marks a key of the keypad
        // with a modifier of its own, which is no modifier the user holds.
        const bool enter = Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter;
        const bool held = (Event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier;
        if (enter && !held && !Event->isAutoRepeat()) {
            click();
            return;
        }
        QPushButton::keyPressEvent(Event);
    }
};

// An edit box keeps a visible edge whatever the palette. A style draws
// its frame in colours derived from the palette (Fusion darkens the window
// colour), and with a high-contrast one, white on black, that frame is as
// black as the form and the field. Where the style's box would not stand
// out from the form, the box draws a line of the form's text colour round
// itself, as a high-contrast theme's own frames are.
class TEditWidget : public TControlWidget<QLineEdit> {
public:
    using TControlWidget::TControlWidget;

protected:
    void paintEvent(QPaintEvent* Event) override {
        QLineEdit::paintEvent(Event);
        if (StyleEdgeShows()) return;
        QPainter painter(this);
        painter.setPen(Surroundings().color(parentWidget()->foregroundRole()));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }

private:
    const QPalette& Surroundings() const { return parentWidget()->palette(); }

    // Whether the style's box, drawn on the form's colour as it is now
    // (focused or not), differs from that colour along most of its edge:
    // the outermost two lines of pixels of each side.
    bool StyleEdgeShows() const {
        const QColor face = Surroundings().color(parentWidget()->backgroundRole());
        QImage drawn(size(), QImage::Format_RGB32);
        drawn.fill(face);
        {
            QPainter painter(&drawn);
            QStyleOptionFrame option;
            initStyleOption(&option);
            style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
        }
        const auto differs = [&drawn, &face](int X, int Y) {
            return std::abs(qGray(drawn.pixel(X, Y)) - qGray(face.rgb())) >= kVisibleGreyStep;
        };
        const int w = drawn.width();
        const int h = drawn.height();
        int edge = 0;
        int standing = 0;
        for (int x = 0; x < w; ++x, edge += 2)
            standing += (differs(x, 0) || differs(x, 1)) + (differs(x, h - 1) || differs(x, h - 2));
        for (int y = 0; y < h; ++y, edge += 2)
            standing += (differs(0, y) || differs(1, y)) + (differs(w - 1, y) || differs(w - 2, y));
        return w > 2 && h > 2 && standing * 2 > edge;
    }

    // A step in grey (of 255) that an eye tells from its neighbour: Fusion's
    // frame on its own grey is some 70 darker.
    static constexpr int kVisibleGreyStep = 32;
};

}  // namespace

std::unique_ptr<TControlPeer> qt::MakeControlWidget(TControl& Control, const TControlDescription& Description,
                                                    QWidget& Parent) {
    if (KindOf(Control) == TControlKind::Button)
        return std::make_unique<TButtonWidget>(static_cast<TButton&>(Control), Description, Parent);
    return std::make_unique<TEditWidget>(Description, Parent);
}

}  // namespace toolkit
