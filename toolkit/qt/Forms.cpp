// Forms as top-level QWidgets that hand Qt's show and close events to their
// TForm, and the members of TForm and TControl.
#include "toolkit/Forms.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFont>
#include <QMetaEnum>
#include <QPalette>
#include <QShowEvent>

#include <stdexcept>
#include <utility>

#include "QtBackend.h"
#include "QtPeers.h"
#include "toolkit/Application.h"

namespace toolkit {
namespace {

// The palette role a description names ("QPalette::Button"), which the form
// is painted with.
QPalette::ColorRole ColorRole(const std::string& Written) {
    const std::string prefix = "QPalette::";
    const std::string key = Written.starts_with(prefix) ? Written.substr(prefix.size()) : Written;
    bool known = false;
    const int role = QMetaEnum::fromType<QPalette::ColorRole>().keyToValue(key.c_str(), &known);
    if (!known || role == QPalette::NoRole || role == QPalette::NColorRoles)
        throw std::runtime_error("Form description: unknown colour " + Written);
    return static_cast<QPalette::ColorRole>(role);
}

class TFormWidget : public QWidget {
public:
    explicit TFormWidget(TForm& Form) : FForm(Form) {}

    // Places the window so that its frame, title bar included, covers Outer.
    void SetOuterGeometry(const QRect& Outer) {
        FOuter = Outer;
        FFramePending = true;
        // Without a window manager there is no frame and the sizes are the same.
        resize(Outer.size());
        move(Outer.topLeft());
    }

protected:
    void showEvent(QShowEvent* Event) override {
        QWidget::showEvent(Event);
        FitFrame();
        // Sent before the window is mapped, so no click can come first. Later
        // show events (a restore after minimising) are not a new showing.
        if (FShown) return;
        FShown = true;
        CallHandler([this] {
            if (FForm.OnShow) FForm.OnShow();
        });
    }

    void closeEvent(QCloseEvent* Event) override {
        // Stays no when a handler throws: it has not agreed to the close.
        bool canClose = false;
        CallHandler([&] {
            bool answer = true;
            if (FForm.OnCloseQuery) FForm.OnCloseQuery(answer);
            canClose = answer;
        });
        if (!canClose) {
            Event->ignore();
            return;
        }
        Event->accept();
        if (Application && Application->MainForm() == &FForm) QCoreApplication::quit();
    }

    void moveEvent(QMoveEvent* Event) override {
        QWidget::moveEvent(Event);
        FitFrame();
    }

private:
    // The frame's size is known once the window exists (at the first show) or
    // only once a window manager has framed it (a later move); the client
    // area is then shrunk so that the outer size holds.
    void FitFrame() {
        if (!FFramePending) return;
        const QSize frame = frameGeometry().size() - size();
        if (frame.isNull()) return;
        FFramePending = false;
        resize(FOuter.size() - frame);
        move(FOuter.topLeft());
    }

    TForm& FForm;
    QRect FOuter;
    bool FFramePending = false;
    bool FShown = false;
};

}  // namespace

void qt::MakeFormWidget(TForm& Form, const TFormDescription& Description) {
    const bool coloured = !Description.Color.empty();
    const QPalette::ColorRole color = coloured ? ColorRole(Description.Color) : QPalette::Window;

    auto owned = std::make_unique<TFormWidget>(Form);
    TFormWidget& widget = *owned;
    auto peer = std::make_unique<TFormPeer>();
    peer->Widget = std::move(owned);
    Form.SetPeer(std::move(peer));

    widget.setObjectName(FromMultiByte(Form.Name()));
    widget.setWindowTitle(FromMultiByte(Description.Caption));
    if (coloured) {
        QPalette colours = widget.palette();
        colours.setColor(QPalette::Window, colours.color(color));
        widget.setPalette(colours);
        widget.setAutoFillBackground(true);
    }
    // The layout is in pixels: the font, given in points at the density the
    // layout was drawn at, goes in pixels too, whatever the screen's density.
    // Set before the controls are made, so that they lay out their texts once.
    QFont font = widget.font();
    if (!Description.FontName.empty()) font.setFamily(FromMultiByte(Description.FontName));
    if (Description.FontPointSize > 0) font.setPixelSize(Description.FontPixelHeight());
    if (!Description.FontName.empty() || Description.FontPointSize > 0) widget.setFont(font);

    const TRect& outer = Description.Bounds;
    widget.SetOuterGeometry(QRect(outer.Left, outer.Top, outer.Width, outer.Height));

    for (const TControlDescription& control : Description.Controls)
        MakeControlWidget(*Form.FindComponent(control.Name), control, widget);
    // Tab follows Qt's focus chain, which starts in the order made. The chain
    // is a ring, where Qt takes a turned order for the same one, so the
    // first tab stop is also given the focus the window starts with.
    const std::vector<std::string>& stops = Description.TabOrder;
    for (std::size_t i = 1; i < stops.size(); ++i)
        QWidget::setTabOrder(WidgetOf(*Form.FindComponent(stops[i - 1])), WidgetOf(*Form.FindComponent(stops[i])));
    if (!stops.empty()) WidgetOf(*Form.FindComponent(stops.front()))->setFocus();
}

// --- TForm ----------------------------------------------------------------

TForm::TForm() = default;

TForm::~TForm() {
    // The widget first: it deletes the controls' widgets.
    FPeer.reset();
    FComponents.clear();
}

std::string TForm::Caption() const {
    return qt::WidgetOf(*this) ? qt::ToMultiByte(qt::WidgetOf(*this)->windowTitle()) : std::string();
}

void TForm::SetCaption(const std::string& Value) {
    if (qt::WidgetOf(*this)) qt::WidgetOf(*this)->setWindowTitle(qt::FromMultiByte(Value));
}

TRect TForm::BoundsRect() const {
    if (!qt::WidgetOf(*this)) return {};
    const QRect outer = qt::WidgetOf(*this)->frameGeometry();
    return {outer.x(), outer.y(), outer.width(), outer.height()};
}

void TForm::Show() {
    if (qt::WidgetOf(*this)) qt::WidgetOf(*this)->show();
}

bool TForm::Visible() const { return qt::WidgetOf(*this) && qt::WidgetOf(*this)->isVisible(); }

bool TForm::Close() { return qt::WidgetOf(*this) && qt::WidgetOf(*this)->close(); }

void TForm::SetPeer(std::unique_ptr<TFormPeer> Peer) { FPeer = std::move(Peer); }

// --- TControl -------------------------------------------------------------

TControl::TControl(std::string Name) : FName(std::move(Name)) {}

TControl::~TControl() = default;

TRect TControl::BoundsRect() const {
    if (!qt::WidgetOf(*this)) return {};
    const QRect bounds = qt::WidgetOf(*this)->geometry();
    return {bounds.x(), bounds.y(), bounds.width(), bounds.height()};
}

void TControl::SetPeer(std::unique_ptr<TControlPeer> Peer) { FPeer = std::move(Peer); }

}  // namespace toolkit
