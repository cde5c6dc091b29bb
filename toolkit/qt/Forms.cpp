// Forms as top-level QWidgets that hand Qt's show and close events to the
// neutral form, painted with the description's colour and font.
#include <QCloseEvent>
#include <QFont>
#include <QPalette>
#include <QShowEvent>
#include <QWidget>

#include "QtBackend.h"
#include "toolkit/Forms.h"

namespace toolkit {
namespace {

QPalette::ColorRole RoleOf(TSystemColor Color) {
    switch (Color) {
    case TSystemColor::Window: return QPalette::Window;
    case TSystemColor::WindowText: return QPalette::WindowText;
    case TSystemColor::Base: return QPalette::Base;
    case TSystemColor::Text: return QPalette::Text;
    case TSystemColor::Button: return QPalette::Button;
    case TSystemColor::ButtonText: return QPalette::ButtonText;
    case TSystemColor::BrightText: return QPalette::BrightText;
    case TSystemColor::Light: return QPalette::Light;
    case TSystemColor::Midlight: return QPalette::Midlight;
    case TSystemColor::Dark: return QPalette::Dark;
    case TSystemColor::Shadow: return QPalette::Shadow;
    case TSystemColor::Highlight: return QPalette::Highlight;
    case TSystemColor::HighlightedText: return QPalette::HighlightedText;
    case TSystemColor::Link: return QPalette::Link;
    case TSystemColor::PlaceholderText: return QPalette::PlaceholderText;
    case TSystemColor::ToolTipBase: return QPalette::ToolTipBase;
    case TSystemColor::ToolTipText: return QPalette::ToolTipText;
    }
    return QPalette::Window;
}

class TFormWidget : public QWidget, public TFormPeer {
public:
    TFormWidget(TForm& Form, const TFormDescription& Description) : TFormPeer(Form, Description) {}

    std::string Caption() const override { return qt::ToMultiByte(windowTitle()); }
    void SetCaption(const std::string& Value) override { setWindowTitle(qt::FromMultiByte(Value)); }
    void SetAccessibleDescription(const std::string& Value) override {
        setAccessibleDescription(QString::fromLocal8Bit(Value));
    }

    TRect BoundsRect() const override {
        const QRect outer = frameGeometry();
        return {outer.x(), outer.y(), outer.width(), outer.height()};
    }

    void Show() override { show(); }
    bool Visible() const override { return isVisible(); }
    // A closed widget is only hidden, and may be shown again.
    bool HasWindow() const override { return true; }
    void Close() override { hide(); }

    std::unique_ptr<TControlPeer> MakeControl(TControl& Control, const TControlDescription& Description) override {
        return qt::MakeControlWidget(Control, Description, *this);
    }

    // Tab follows Qt's focus chain, which starts in the order made. The chain
    // is a ring, where Qt takes a turned order for the same one, so the
    // first tab stop is also given the focus the window starts with.
    void SetTabOrder(const std::vector<TControlPeer*>& Stops) override {
        for (std::size_t i = 1; i < Stops.size(); ++i)
            QWidget::setTabOrder(dynamic_cast<QWidget*>(Stops[i - 1]), dynamic_cast<QWidget*>(Stops[i]));
        if (!Stops.empty()) dynamic_cast<QWidget*>(Stops.front())->setFocus();
    }

    // Qt lays out in device-independent pixels, 96 to the inch, and scales
    // them to the screen itself.
    int PixelsPerInch() const override { return 96; }

    // The window manager's, whatever the density; none until it has framed
    // the window.
    TSize FrameSize(int /*PixelsPerInch*/) const override {
        const std::optional<QMargins> frame = qt::KnownFrame(*this);
        if (!frame) return {};
        return {frame->left() + frame->right(), frame->top() + frame->bottom()};
    }

    void SetClientSize(const TSize& Value) override { resize(Value.Width, Value.Height); }

    void SetFontHeight(int Height) override {
        if (Height <= 0) return;
        QFont scaled = font();
        scaled.setPixelSize(Height);
        setFont(scaled);
    }

    // Places the window so that its frame, title bar included, starts at
    // TopLeft; without a window manager there is no frame.
    void SetOuterPlace(const QPoint& TopLeft, const QSize& Outer) {
        FTopLeft = TopLeft;
        FFramePending = true;
        resize(Outer);
        move(TopLeft);
    }

protected:
    void showEvent(QShowEvent* Event) override {
        QWidget::showEvent(Event);
        FitFrame();
        // Sent before the window is mapped, so no click can come first.
        Showing();
    }

    void closeEvent(QCloseEvent* Event) override {
        // The form asks its question and hides the widget itself on a yes.
        Event->ignore();
        CloseRequested();
    }

    void moveEvent(QMoveEvent* Event) override {
        QWidget::moveEvent(Event);
        FitFrame();
    }

private:
    // The frame's size is known once the window exists (at the first show) or
    // only once a window manager has framed it (a later move); the client
    // area is then sized so that the outer size holds.
    void FitFrame() {
        if (!FFramePending) return;
        const TSize frame = FrameSize(PixelsPerInch());
        if (frame == TSize{}) return;
        FFramePending = false;
        SetClientSize(ScaledClientSize(frame));
        move(FTopLeft);
    }

    QPoint FTopLeft;
    bool FFramePending = false;
};

}  // namespace

std::optional<QMargins> qt::KnownFrame(const QWidget& Widget) {
    const QRect outer = Widget.frameGeometry();
    const QRect inner = Widget.geometry();
    if (outer == inner || !outer.contains(inner)) return std::nullopt;
    return QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                    outer.bottom() - inner.bottom());
}

std::unique_ptr<TFormPeer> MakeFormPeer(TForm& Form, const TFormDescription& Description) {
    auto widget = std::make_unique<TFormWidget>(Form, Description);
    widget->setObjectName(qt::FromUtf8(Form.Name()));
    widget->setWindowTitle(qt::FromUtf8(Description.Caption));
    qt::SetAccessibleText(*widget, Description.Accessible);
    QPalette colours = widget->palette();
    colours.setColor(QPalette::Window, colours.color(RoleOf(Description.Color)));
    widget->setPalette(colours);
    widget->setAutoFillBackground(true);
    // The face here, its height in pixels from the neutral layout
    // (SetFontHeight), before the controls are made.
    if (!Description.FontName.empty()) {
        QFont font = widget->font();
        font.setFamily(qt::FromUtf8(Description.FontName));
        widget->setFont(font);
    }
    qt::SayWhenNoFaceWrites(widget->font(), Description);

    const TRect& outer = Description.Bounds;
    widget->SetOuterPlace(QPoint(outer.Left, outer.Top), QSize(outer.Width, outer.Height));
    return widget;
}

}  // namespace toolkit
