#!/usr/bin/env bash
# Ctrl+C ends `hold` through its destructor: Wine turns SIGINT into the
# console's CTRL_C_EVENT. The holder must leave with 0 and take the block
# with it (it was the only holder). Its stdin stays open all along, so only
# the event can end it. A program that `bridge` starts is not given the
# stand-in console that lets a program without one take Ctrl+C: it is
# given what the bridge was given. Run inside scripts/wine/session.sh.
#   ControlEventTest.sh WINE_RUN BUILD_DIR KYOYU_BLOCK_EXE CONSOLE_NAME_EXE
set -euo pipefail
run=("$1" "$2")
block=$3 console_name=$4
name="kyoyu_ctrl_$$"
source "$(dirname "$0")/../../scripts/lib/session.bash"
begin_cleanup
cleanup_signal=KILL
# A holder killed after a failure leaves the Linux block's file behind.
after_cleanup() { "${run[@]}" "$block" --name "$name" discard >/dev/null 2>&1 || true; }
mkfifo "$work/stdin"

# run-program.sh and wine exec one another, so $! is the Windows process itself.
"${run[@]}" "$block" --name "$name" hold <"$work/stdin" >"$work/arrival" &
holder=$!
pids+=("$holder")
exec 3>"$work/stdin"
eventually test -s "$work/arrival" || true
# Byte for byte: the "." keeps the LF from being cut off by $(...).
[ "$(cat "$work/arrival"; echo .)" = $'1\n.' ] || fail "arrival $(od -c <"$work/arrival")"

kill -INT "$holder"
status=0
wait "$holder" || status=$?
exec 3>&-
[ "$status" -eq 0 ] || fail "hold left with $status after Ctrl+C"
peek=0
"${run[@]}" "$block" --name "$name" peek >/dev/null || peek=$?
[ "$peek" -eq 1 ] || fail "the block outlived its only holder"
echo "Ctrl+C detached the holder"

# A bridge started without a console names a stand-in one; the program it
# starts is told what a program started without a console is told.
alone=$("${run[@]}" "$console_name" --detached "$console_name" </dev/null)
bridged=$("${run[@]}" "$console_name" --detached "$block" bridge "$name:64" -- "$console_name" </dev/null)
[ "$bridged" = "$alone" ] || fail "the bridge's program was told '$bridged', not '$alone'"
echo "the bridge's program was told '$bridged', as one started alone without a console"
