#!/usr/bin/env bash
# Another program cuts the Linux block's file short under a Wine `hold`: its
# detach cannot reach the counter, which Wine reports as an exception for the
# page, and the holder fails the detach with the reason (status 1) instead of
# dying, and still leaves, taking the name with it as the last holder. Only
# the Linux block: a Wine mapping of its own objects cannot be cut short.
# Run inside scripts/wine/session.sh.
#   CutShortTest.sh WINE_RUN BUILD_DIR KYOYU_BLOCK_EXE
set -euo pipefail
run=("$1" "$2")
block=$3
name="kyoyu_cut_$$"
source "$(dirname "$0")/../../scripts/lib/session.bash"
begin_cleanup
cleanup_signal=KILL
after_cleanup() { rm -f "/dev/shm/$name"; }
mkfifo "$work/stdin"

# run-program.sh and wine exec one another, so $! is the Windows process itself.
"${run[@]}" "$block" --name "$name" hold <"$work/stdin" >"$work/arrival" 2>"$work/said" &
holder=$!
pids+=("$holder")
exec 3>"$work/stdin"
eventually test -s "$work/arrival" || true
[ "$(cat "$work/arrival"; echo .)" = $'1\n.' ] || fail "arrival $(od -c <"$work/arrival")"

truncate -s 0 "/dev/shm/$name"
# Ctrl+C, as Wine delivers it: the holder detaches from its destructor.
kill -INT "$holder"
status=0
wait "$holder" || status=$?
exec 3>&-
[ "$status" -eq 1 ] || fail "hold left with $status after the cut: $(cat "$work/said")"
expected="kyoyu-block: $name: /dev/shm/$name was cut short by another program"
[ "$(tr -d '\r' <"$work/said")" = "$expected" ] || fail "it said: $(od -c <"$work/said")"
[ ! -e "/dev/shm/$name" ] || fail "the last holder left the name behind"
[ "$("${run[@]}" "$block" --name "$name" count | tr -d '\r')" = 1 ] || fail "no fresh block after the cut"
echo "a cut under a Wine holder failed its detach"
