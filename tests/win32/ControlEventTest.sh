#!/usr/bin/env bash
# Ctrl+C ends `hold` through its destructor: Wine turns SIGINT into the
# console's CTRL_C_EVENT. The holder must leave with 0 and take the block
# with it (it was the only holder). Its stdin stays open all along, so only
# the event can end it. Run inside scripts/wine/session.sh.
#   ControlEventTest.sh WINE_RUN BUILD_DIR KYOYU_BLOCK_EXE
set -euo pipefail
run=("$1" "$2")
block=$3
name="kyoyu_ctrl_$$"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkfifo "$work/stdin"

# run-program.sh and wine exec one another, so $! is the Windows process itself.
"${run[@]}" "$block" --name "$name" hold <"$work/stdin" >"$work/arrival" &
holder=$!
exec 3>"$work/stdin"
for _ in $(seq 400); do
    [ -s "$work/arrival" ] && break
    sleep 0.05
done
# Byte for byte: the "." keeps the LF from being cut off by $(...).
[ "$(cat "$work/arrival"; echo .)" = $'1\n.' ] || { echo "FAIL: arrival $(od -c <"$work/arrival")" >&2; kill -9 "$holder"; exit 1; }

kill -INT "$holder"
status=0
wait "$holder" || status=$?
exec 3>&-
[ "$status" -eq 0 ] || { echo "FAIL: hold left with $status after Ctrl+C" >&2; exit 1; }
peek=0
"${run[@]}" "$block" --name "$name" peek >/dev/null || peek=$?
[ "$peek" -eq 1 ] || { echo "FAIL: the block outlived its only holder" >&2; exit 1; }
echo "Ctrl+C detached the holder"
