#pragma once

#include <string>

namespace toolkit {

// A modal box with Text (a multi-byte string, as TEdit's) and one OK button,
// centred on the screen and titled with the application's title. CR LF, CR
// and LF each end a line.
void ShowMessage(const std::string& Text);

}  // namespace toolkit
