#pragma once

namespace platform {

// The descriptions name the Windows Japanese faces, which Linux lacks and
// fontconfig would replace with a Latin face. Maps them to IPA's Gothic
// faces first and then to any installed face that writes Japanese.
void SubstituteJapaneseFaces();

}  // namespace platform
