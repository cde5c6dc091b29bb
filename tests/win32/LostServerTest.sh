#!/usr/bin/env bash
# A Wine `hold` whose wineserver is killed still ends when its standard
# input ends (platform/os/Termination_win.cpp), instead of waiting for ever for
# a wake-up from the dead wineserver. It runs in a mount and PID namespace
# of its own, as root: a tmpfs over the prefix's server folder under /tmp
# (the rest of /tmp, which may hold this tree, stays) gives the prefix a
# wineserver of its own, which this test kills without touching the
# session's, and every Wine process started here ends with the namespace. Run inside scripts/wine/session.sh, in both modes.
#   LostServerTest.sh WINE_RUN BUILD_DIR KYOYU_BLOCK_EXE
set -euo pipefail
if [ "${KYOYU_LOST_SERVER_INSIDE:-}" != 1 ]; then
    KYOYU_LOST_SERVER_INSIDE=1 KYOYU_LOST_SERVER_NAME="kyoyu_lost_$$" \
        exec unshare --mount --pid --fork --mount-proc --propagation private "$0" "$@"
fi
run=("$1" "$2")
block=$3
name=$KYOYU_LOST_SERVER_NAME
# The prefix's server folder: the one its "wineserver" file names (Debian's
# Wine), else Wine's own /tmp/.wine-UID.
server_folder=/tmp/.wine-$(id -u)
[ ! -r "$WINEPREFIX/wineserver" ] || server_folder=/tmp/$(cat "$WINEPREFIX/wineserver")
mkdir -p -m 700 "$server_folder"
mount -t tmpfs -o mode=700 tmpfs "$server_folder"
source "$(dirname "$0")/../../scripts/lib/session.bash"
begin_cleanup
cleanup_signal=KILL
# Killed with its wineserver, the holder leaves the Linux block's file stale.
after_cleanup() { rm -f "/dev/shm/$name"; }
wineserver -f -p &
server=$!
pids+=("$server")
# A Wine program that finds no wineserver listening yet starts one of its
# own, and ours then leaves (the prefix's lock is taken), so the server
# killed below would be gone already: the first program waits for our
# socket.
eventually compgen -G "$server_folder/server-*/socket" >/dev/null || fail "the wineserver did not start"
wine cmd /c exit </dev/null >/dev/null 2>&1 || fail "Wine did not start in $WINEPREFIX"
kill -0 "$server" 2>/dev/null || fail "another wineserver took the prefix"

mkfifo "$work/stdin"
# run-program.sh and wine exec one another, so $! is the Windows process itself.
"${run[@]}" "$block" --name "$name" hold <"$work/stdin" >"$work/arrival" 2>"$work/err" &
holder=$!
pids+=("$holder")
exec 3>"$work/stdin"
eventually test -s "$work/arrival" || fail "the holder did not attach: $(cat "$work/err")"
kill -9 "$server"
wait "$server" 2>/dev/null || true
exec 3>&-
ended() { ! kill -0 "$holder" 2>/dev/null; }
eventually ended || fail "hold outlived its wineserver and its standard input"
echo "hold ended with its input after its wineserver was killed"
