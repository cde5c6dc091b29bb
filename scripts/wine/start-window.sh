#!/usr/bin/env bash
# Builds the Windows program and starts it under Wine on the current display,
# in the build's private prefix with the Japanese locale (ANSI code page 932).
# Start it again for a second window.
set -euo pipefail
cd "$(dirname "$0")/../.."
[ -n "${DISPLAY:-}" ] || { echo "start-window.sh: no DISPLAY to show the window on" >&2; exit 1; }

scripts/install-deps.sh
cmake --preset win32
cmake --build --preset win32 --target kyoyu kyoyu-block --parallel 2

source scripts/lib/session.bash
use_wine_build build-win32
# Makes the prefix on first use (about 10 s), then gives it the window's faces.
wine cmd /c exit </dev/null >/dev/null 2>&1
scripts/wine/fonts.sh
exec wine build-win32/bin/kyoyu.exe
