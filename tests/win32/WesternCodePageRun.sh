#!/usr/bin/env bash
# Runs one Windows program of a build as scripts/wine/run-program.sh does,
# but under en_US.UTF-8, so that Wine's ANSI code page is 1252, as on a
# Western Windows; the locale is built into the build's locale folder beside
# ja_JP.UTF-8 (Wine takes the page from the process's own locale).
#   WesternCodePageRun.sh BUILD_DIR PROGRAM.exe [ARG...]
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 BUILD_DIR PROGRAM.exe [ARG...]" >&2; exit 2; }
source "$(dirname "$0")/../../scripts/lib/session.bash"
use_wine_build "$1"
shift
build_locale en_US
export LANG=en_US.UTF-8
exec wine "$@"
