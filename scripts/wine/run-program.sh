#!/usr/bin/env bash
# Runs one Windows program of a build under Wine, in that build's private
# prefix and Japanese locale (use_wine_build in scripts/lib/session.bash):
#   scripts/wine/run-program.sh BUILD_DIR PROGRAM.exe [ARG...]
# CTest uses it as the emulator of the Windows build, so it must pass
# standard input and output, arguments and the exit code through untouched.
# Outside session.sh it uses the caller's DISPLAY, if any.
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 BUILD_DIR PROGRAM.exe [ARG...]" >&2; exit 2; }
source "$(dirname "$0")/../lib/session.bash"
use_wine_build "$1"
shift
exec wine "$@"
