#pragma once
// The widgets behind forms and controls: every peer the Qt backend makes is
// a widget. For the tests, which look at them; the backend itself has no use
// for this header.

#include <QWidget>

#include "toolkit/Backend.h"
#include "toolkit/Controls.h"
#include "toolkit/Forms.h"

namespace toolkit::qt {

// The widget of Control or Form, or null before the backend has made it.
inline QWidget* WidgetOf(const TControl& Control) { return dynamic_cast<QWidget*>(Control.Peer()); }
inline QWidget* WidgetOf(const TForm& Form) { return dynamic_cast<QWidget*>(Form.Peer()); }

}  // namespace toolkit::qt
