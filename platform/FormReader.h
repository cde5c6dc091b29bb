#pragma once

#include <QIODevice>

#include "Form.h"

namespace platform {

// Builds Form from a Qt Designer description: its settings, its controls
// (TEdit, TButton and Qt's own widgets), its tab order and its handlers,
// which are bound by name. Each property of Form that points to a control is
// set to the control of that name. Throws std::runtime_error when the
// description does not fit Form: another root class, a control field without
// its control, or a binding to an event or handler that does not exist.
void ReadFormDescription(TForm& Form, QIODevice& Description);

// The same, from the resource named after Form's class in upper case.
void ReadFormResource(TForm& Form);

}  // namespace platform
