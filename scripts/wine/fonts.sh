#!/usr/bin/env bash
# Gives the Wine prefix in WINEPREFIX the faces the window wants:
#   - Marlett, with which Wine draws the buttons of the title bars it draws
#     itself (Debian's wine looks for it only in the prefix);
#   - "ＭＳ Ｐゴシック", the face the form descriptions name, replaced by IPA
#     P Gothic (fonts-ipafont-gothic), the same proportional design.
# Run with the prefix's wineserver up; does nothing the second time.
set -euo pipefail
fonts="$WINEPREFIX/drive_c/windows/Fonts"
if [ ! -e "$fonts/marlett.ttf" ] && [ -e /usr/share/wine/fonts/marlett.ttf ]; then
    mkdir -p "$fonts"
    cp /usr/share/wine/fonts/marlett.ttf "$fonts/"
fi
key='HKCU\Software\Wine\Fonts\Replacements'
if ! wine reg query "$key" /v 'ＭＳ Ｐゴシック' </dev/null >/dev/null 2>&1; then
    wine reg add "$key" /v 'ＭＳ Ｐゴシック' /d 'IPAPGothic' /f </dev/null >/dev/null 2>&1
fi
