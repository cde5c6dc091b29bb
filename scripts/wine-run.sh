#!/usr/bin/env bash
# Runs one Windows program of a build under Wine, in that build's private
# prefix and Japanese locale (see wine-vars.sh):
#   scripts/wine-run.sh BUILD_DIR PROGRAM.exe [ARG...]
# CTest uses it as the emulator of the Windows build, so it must pass
# standard input and output, arguments and the exit code through untouched.
# Outside wine-env.sh it uses the caller's DISPLAY, if any.
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 BUILD_DIR PROGRAM.exe [ARG...]" >&2; exit 2; }
source "$(dirname "$0")/wine-vars.sh" "$1"
shift
exec wine "$@"
