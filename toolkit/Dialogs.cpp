// Message boxes with every backend: their title, their lines, their owner
// and their place.
#include "Dialogs.h"

#include <algorithm>

#include "Application.h"
#include "Backend.h"

namespace toolkit {

namespace {

// A box belongs to the window the user is working in, so that among several
// copies stacked on one another it is clear whose it is: the active form's,
// else the main form's while it shows. Before any form shows, or once it has
// closed, a box is the program's alone.
TFormPeer* BoxOwner() {
    if (TFormPeer* active = ActiveFormPeer()) return active;
    const TForm* main = Application ? Application->MainForm() : nullptr;
    return main && main->Visible() ? main->Peer() : nullptr;
}

// Centres Length within the span from Start, Size long, moved into the span
// Within where it would stick out (to its start when it is longer).
int Centred(int Length, int Start, int Size, int WithinStart, int WithinSize) {
    const int centred = Start + (Size - Length) / 2;
    return std::max(WithinStart, std::min(centred, WithinStart + WithinSize - Length));
}

}  // namespace

TRect PlaceBox(const TSize& Box, const TRect& Around, const TRect& Screen) {
    return {Centred(Box.Width, Around.Left, Around.Width, Screen.Left, Screen.Width),
            Centred(Box.Height, Around.Top, Around.Height, Screen.Top, Screen.Height), Box.Width, Box.Height};
}

// The icon and three buttons of a title bar are each about a line and a half
// square. A bar may centre its title (Qt's own decoration on Wayland does,
// as do many window managers' themes), so each side of it needs the room of
// the wider end, the buttons' four and a half lines and a line and a half
// for the gaps and borders and a title font bolder than the text's.
int BoxWidthForTitle(int TitleWidth, int LineHeight, int ScreenWidth) {
    return std::min(TitleWidth + 2 * 6 * LineHeight, ScreenWidth);
}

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
    ShowMessageBox(Application ? Application->Title : std::string(), lines, Kind, BoxOwner());
}

void ShowMessage(const std::string& Text) { ShowBox(Text, TMessageKind::Plain); }

}  // namespace toolkit
