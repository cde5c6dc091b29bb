#pragma once

#include <QLineEdit>
#include <QPushButton>
#include <QString>

namespace platform {

// A single-line edit box; its text is read and written whole.
class TEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit TEdit(QWidget* Parent = nullptr) : QLineEdit(Parent) {}

    QString Text() const { return text(); }
    void SetText(const QString& Value) { setText(Value); }
};

// A push button. OnClick fires on a mouse click, on Space and on Enter while
// the button has the focus.
class TButton : public QPushButton {
    Q_OBJECT

public:
    explicit TButton(QWidget* Parent = nullptr);

    QString Caption() const { return text(); }
    void SetCaption(const QString& Value) { setText(Value); }

signals:
    void OnClick();

protected:
    void keyPressEvent(QKeyEvent* Event) override;
};

}  // namespace platform
