#pragma once

#include <QString>

namespace platform {

// A modal box with Text and one OK button, centred on the screen and titled
// with the application's title. CR LF, CR and LF each end a line.
void ShowMessage(const QString& Text);

// The same box with an error sign, for an exception a handler let through.
void ShowErrorMessage(const QString& Text);

// Text as the box shows it: every CR LF or lone CR becomes LF.
QString MessageLines(QString Text);

}  // namespace platform
