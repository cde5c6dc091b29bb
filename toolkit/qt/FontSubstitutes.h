#pragma once

namespace platform {

// The descriptions name the Japanese face "ＭＳ Ｐゴシック", which Linux lacks
// and fontconfig would replace with a Latin face. Maps it to IPA P Gothic
// (the proportional IPA Gothic) first and then to any installed face that
// writes Japanese, and makes it, at 12 pixels, the application's default
// face, as it is on the desktops the forms were drawn for: message boxes use
// it, and so does the text an edit box lays out while it is being made,
// before its form's font reaches it (otherwise a second, Latin face is
// loaded at start-up for nothing).
void UseJapaneseFaces();

}  // namespace platform
