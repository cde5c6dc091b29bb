#!/usr/bin/env bash
# The window's layout at each density of the table, set as the user's
# LogPixels (HKCU\Control Panel\Desktop, which Wine 8 takes before the
# machine's), with the layout cases of kyoyu_frame_tests.exe: every control
# where the description puts it, scaled, its caption whole and inside its
# focus frame, the font scaled; in the test sessions' prefix, in a plain
# one, and in one whose only Japanese face is monospaced.
# A Wine session and prefix of its own, so no other suite sees the density;
# it is set back after each run all the same.
# usage: DensityTest.sh SOURCE_DIR BUILD_DIR KYOYU_FRAME_TESTS.EXE
set -euo pipefail
source_dir=$1 build_dir=$2 tests=$3

source "$(dirname "$0")/../../support/window/WineSession.bash"
start_x_server

desktop='HKCU\Control Panel\Desktop'
layouts() {
    for density in 96 120 144 192; do
        wine reg add "$desktop" /v LogPixels /t REG_DWORD /d "$density" /f </dev/null >/dev/null 2>&1
        status=0
        KYOYU_DENSITY=$density wine "$tests" --gtest_filter='FrameWin.LayoutFollows*' </dev/null || status=$?
        wine reg delete "$desktop" /v LogPixels /f </dev/null >/dev/null 2>&1
        [ "$status" = 0 ] || fail "the layout at $density dpi in $1"
    done
}

# With the faces the test sessions give (ＭＳ Ｐゴシック replaced by IPA P
# Gothic)...
start_wine_session density-prefix
layouts "the test sessions' prefix"
# ... and in a prefix as a user's is after the setup alone, where Wine
# would take the monospaced IPAGothic for ＭＳ Ｐゴシック: the window takes a
# proportional face of its own choice.
export WINEPREFIX="$build_dir/wine/plain-density-prefix"
mkdir -p "$WINEPREFIX"
start_wine_server
layouts "a plain prefix"
# ... and where Wine finds no Japanese face but the monospaced IPAGothic
# (fontconfig shows it no other): the buttons whose captions it makes too
# wide get lower fonts.
monospaced="$build_dir/wine/monospaced-fonts"
mkdir -p "$monospaced"
ln -sf "$(fc-match -f '%{file}' IPAGothic)" "$monospaced/ipag.ttf"
cat >"$monospaced/fonts.conf" <<EOF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig><dir>$monospaced</dir><cachedir>$monospaced/cache</cachedir></fontconfig>
EOF
export FONTCONFIG_FILE="$monospaced/fonts.conf" KYOYU_ONLY_MONOSPACED_FACE=1
export WINEPREFIX="$build_dir/wine/monospaced-density-prefix"
mkdir -p "$WINEPREFIX"
start_wine_server
layouts "a prefix with a monospaced Japanese face only"
echo "PASS"
