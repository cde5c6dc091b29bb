/*
 * Looks every 5 ms for an active modal message box, on a timer that fires in the event loop the
 * box runs while Trigger waits; pressing OK ends that loop and lets Trigger return.
 */
#include "MessageCatcher.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontInfo>
#include <QScreen>
#include <QTimer>

TCaughtMessage CatchMessage(const std::function<void()>& Trigger) {
    TCaughtMessage caught;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || caught.Shown) return;
        caught.Shown = true;
        caught.Text = box->text();
        caught.Title = box->windowTitle();
        caught.Format = box->textFormat();
        caught.Icon = box->icon();
        caught.FontFamily = QFontInfo(box->font()).family();
        caught.Frame = box->frameGeometry();
        caught.Screen = box->screen()->availableGeometry();
        caught.Owner = box->parentWidget();
        // Comes last: everything is read while the box is still open.
        box->button(QMessageBox::Ok)->click();
    });
    poll.start();
    Trigger();
    return caught;
}
