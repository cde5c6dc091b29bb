#pragma once

#include <QMessageBox>
#include <QRect>
#include <QString>

#include <functional>

// What a modal message box showed, and where.
struct TCaughtMessage {
    bool Shown = false;
    QString Text;
    QString Title;
    Qt::TextFormat Format = Qt::AutoText;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    QString FontFamily;  // the face its text is drawn in
    QRect Frame;
    QRect Screen;
    QWidget* Owner = nullptr;  // the window it belongs to, if any
};

// Runs Trigger, which is to open a modal message box and wait for it; notes
// the box and presses its OK. Shown stays false when no box came up.
TCaughtMessage CatchMessage(const std::function<void()>& Trigger);
