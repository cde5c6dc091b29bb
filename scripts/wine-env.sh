#!/usr/bin/env bash
# Runs a command inside a Wine session for the Windows build in BUILD_DIR,
# and ends the session afterwards:
#   scripts/wine-env.sh BUILD_DIR COMMAND [ARG...]
# for example
#   scripts/wine-env.sh build-win32 ctest --preset win32
#   scripts/wine-env.sh build-win64 ctest --preset win64
#
# The session, for every program the command starts under Wine (through
# scripts/wine-run.sh or plain `wine`):
#   - the private prefix and Japanese locale of wine-vars.sh (ANSI code
#     page 932); the prefix is made on first use (about 10 s);
#   - an X server of its own (Xvfb), in DISPLAY before the first Wine
#     process, or no window would ever show; KYOYU_WINE_DISPLAY=keep keeps
#     the caller's DISPLAY instead;
#   - a persistent wineserver, and one warm-up run with its output sent
#     nowhere: Wine's service processes start on the first run and inherit
#     its pipes, so a first run under ctest would never see end of file.
# The command gets these exported (WINEPREFIX, DISPLAY, LANG, LOCPATH, PATH,
# ...), so window tests can start a window manager on DISPLAY and run
# programs with plain `wine` (and 32-bit ones with `wine32` in a 64-bit
# session). The wineserver and the X server are stopped by pid at
# the end, also when the command fails; the command's exit code is kept.
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 BUILD_DIR COMMAND [ARG...]" >&2; exit 2; }
source "$(dirname "$0")/wine-vars.sh" "$1"
shift

session=$(mktemp -d)
xvfb_pid=""
server_pid=""
finish() {
    if [ -n "$server_pid" ]; then
        # -k ends this prefix's server and every Wine process that it runs.
        wineserver -k 2>/dev/null || true
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    rm -rf "$session"
}
trap finish EXIT
trap 'exit 130' INT TERM

waits_for() {
    local deadline=$((SECONDS + 30))
    until "$@"; do
        [ $SECONDS -lt $deadline ] || return 1
        sleep 0.05
    done
}

if [ "${KYOYU_WINE_DISPLAY:-}" != keep ]; then
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$session/display" 2>"$session/xvfb.log" &
    xvfb_pid=$!
    waits_for test -s "$session/display" || { echo "Xvfb did not start: $(cat "$session/xvfb.log")" >&2; exit 1; }
    export DISPLAY=":$(head -n1 "$session/display")"
fi

# -f keeps it in the foreground, so its pid is ours to stop.
wineserver -f -p &
server_pid=$!
# Makes the prefix when it is new and starts Wine's services.
wine cmd /c exit </dev/null >/dev/null 2>&1 || { echo "Wine did not start in $WINEPREFIX" >&2; exit 1; }

status=0
"$@" || status=$?
exit "$status"
