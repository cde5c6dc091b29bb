#pragma once

#include <string>

namespace toolkit {

// A modal box with Text (a multi-byte string, as TEdit's) and one OK button,
// titled with the application's title, owned by the active form (else the
// main form while it shows) and centred on it, or centred on the screen
// without one; its title shows whole. CR LF, CR and LF each end a line.
void ShowMessage(const std::string& Text);

}  // namespace toolkit
