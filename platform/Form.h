#pragma once

#include <QPalette>
#include <QRect>
#include <QString>
#include <QWidget>

namespace platform {

// A top-level window whose controls and handlers come from a description
// (see FormReader.h). OnShow fires once, when the form is first about to
// become visible; OnCloseQuery fires when it is asked to close, with a
// can-close answer that starts at yes.
class TForm : public QWidget {
    Q_OBJECT
    // The palette role the form is painted with (Button: the button face).
    Q_PROPERTY(QPalette::ColorRole Color READ Color WRITE SetColor)
    // The screen density the description's layout and font were drawn at. The
    // layout is in pixels, so a font set in points is turned into pixels at
    // this density, whatever the screen's. Set before the font.
    Q_PROPERTY(int PixelsPerInch READ PixelsPerInch WRITE SetPixelsPerInch)

public:
    explicit TForm(QWidget* Parent = nullptr);

    QString Caption() const { return windowTitle(); }
    void SetCaption(const QString& Value) { setWindowTitle(Value); }

    QPalette::ColorRole Color() const { return FColor; }
    void SetColor(QPalette::ColorRole Value);

    int PixelsPerInch() const { return FPixelsPerInch; }
    void SetPixelsPerInch(int Value) { FPixelsPerInch = Value; }

    // Places the window so that its frame, title bar included, covers Outer.
    void SetOuterGeometry(const QRect& Outer);

signals:
    void OnShow();
    void OnCloseQuery(bool& CanClose);

protected:
    void showEvent(QShowEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;
    void moveEvent(QMoveEvent* Event) override;
    void changeEvent(QEvent* Event) override;

private:
    // The frame's size is known once the window exists (at the first show) or
    // only once a window manager has framed it (a later move); the client
    // area is then shrunk so that the outer size holds.
    void FitFrame();

    QPalette::ColorRole FColor = QPalette::Window;
    int FPixelsPerInch = 96;
    QRect FOuter;
    bool FFramePending = false;
    bool FShown = false;
};

}  // namespace platform
