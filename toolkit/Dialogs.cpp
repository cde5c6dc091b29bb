// Message boxes with every backend: their title and their lines.
#include "Dialogs.h"

#include "Application.h"
#include "Backend.h"

namespace toolkit {

void ShowBox(const std::string& Text, TMessageKind Kind) {
    // Byte by byte: CR and LF are never part of a multi-byte character, in
    // UTF-8 or in an ANSI code page.
    std::string lines;
    for (std::size_t i = 0; i < Text.size(); ++i) {
        if (Text[i] != '\r') {
            lines += Text[i];
            continue;
        }
        lines += '\n';
        if (i + 1 < Text.size() && Text[i + 1] == '\n') ++i;
    }
    ShowMessageBox(Application ? Application->Title : std::string(), lines, Kind);
}

void ShowMessage(const std::string& Text) { ShowBox(Text, TMessageKind::Plain); }

}  // namespace toolkit
