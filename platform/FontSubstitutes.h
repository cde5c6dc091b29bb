#pragma once

namespace platform {

// The descriptions name the Japanese face "ＭＳ Ｐゴシック", which Linux lacks
// and fontconfig would replace with a Latin face. Maps it to IPA P Gothic
// (the proportional IPA Gothic) first and then to any installed face that
// writes Japanese.
void SubstituteJapaneseFaces();

}  // namespace platform
