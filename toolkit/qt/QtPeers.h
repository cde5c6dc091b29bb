#pragma once
// The Qt side of forms and controls: the widgets behind them. Only the Qt
// backend and its tests include this header.

#include <QWidget>

#include <memory>

#include "toolkit/Controls.h"
#include "toolkit/Forms.h"

namespace toolkit {

// A control's widget. Its form's widget is its parent and deletes it.
class TControlPeer {
public:
    QWidget* Widget = nullptr;
};

// A form's top-level widget, owned: deleting it deletes the controls' widgets.
class TFormPeer {
public:
    std::unique_ptr<QWidget> Widget;
};

namespace qt {

// The widget of Control or Form, or null before the backend has made it.
inline QWidget* WidgetOf(const TControl& Control) { return Control.Peer() ? Control.Peer()->Widget : nullptr; }
inline QWidget* WidgetOf(const TForm& Form) { return Form.Peer() ? Form.Peer()->Widget.get() : nullptr; }

}  // namespace qt
}  // namespace toolkit
