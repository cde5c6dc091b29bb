#!/usr/bin/env bash
# Runs a command inside a Wine session for the Windows build in BUILD_DIR,
# and ends the session afterwards:
#   scripts/wine/session.sh BUILD_DIR COMMAND [ARG...]
# for example
#   scripts/wine/session.sh build-win32 ctest --preset win32
#   scripts/wine/session.sh build-win64 ctest --preset win64
#
# The session, for every program the command starts under Wine (through
# scripts/wine/run-program.sh or plain `wine`):
#   - a private mount namespace with a /dev/shm of its own (a tmpfs), in
#     which the wineserver and every process of the command live: the
#     user's own blocks (a running kyoyu's "_comm8086_") stay untouched, and
#     a second session beside it has a /dev/shm of its own too
#     (enter_private_shm: root's namespace, or a user namespace's);
#   - the private prefix and Japanese locale of use_wine_build (ANSI code
#     page 932); the prefix is made on first use (about 10 s);
#   - an X server of its own (Xvfb), in DISPLAY before the first Wine
#     process, or no window would ever show; KYOYU_WINE_DISPLAY=keep keeps
#     the caller's DISPLAY instead;
#   - a persistent wineserver, warmed up (start_wine_server).
# The command gets these exported (WINEPREFIX, DISPLAY, LANG, LOCPATH, PATH,
# ...), so window tests can start a window manager on DISPLAY and run
# programs with plain `wine` (and 32-bit ones with `wine32` in a 64-bit
# session). The wineserver and the X server are stopped by pid at
# the end, also when the command fails; the command's exit code is kept.
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 BUILD_DIR COMMAND [ARG...]" >&2; exit 2; }
source "$(dirname "$0")/../lib/session.bash"
enter_private_shm "$0" "$@" || { echo "$0: no private mount namespace here" >&2; exit 1; }
use_wine_build "$1"
shift

begin_cleanup
[ "${KYOYU_WINE_DISPLAY:-}" = keep ] || start_x_server 1280x1024x24
start_wine_server

status=0
"$@" || status=$?
exit "$status"
