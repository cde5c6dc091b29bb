#!/usr/bin/env bash
# kill -9 of the Wine processes themselves, as a Linux user would end them:
# the wineserver sees them go and closes their handles and drops their
# locks. The survivor keeps its text; after the last holder is killed there
# is no live block (on Wine's own objects it is gone, on the Linux block its
# file stays, dead) and a new holder starts from zero with arrival number 1.
# Run inside scripts/wine/session.sh.
#   KillTest.sh WINE_RUN BUILD_DIR KYOYU_BLOCK_EXE
set -euo pipefail
run=("$1" "$2")
block=$3
name="kyoyu_kill_$$"
source "$(dirname "$0")/../../scripts/lib/session.bash"
begin_cleanup
cleanup_signal=KILL
kb() { "${run[@]}" "$block" --name "$name" "$@"; }
# On the Linux block killed holders leave the file, by its rules.
after_cleanup() { kb discard >/dev/null 2>&1 || true; }
# A command's output byte for byte, LF line ends included: the "." keeps
# them from being cut off by $(...).
exact() { "$@"; echo .; }

# A holder whose stdin stays open (a FIFO that this script holds), so only
# a kill ends it; its arrival number lands in $work/arrival.N.
holder_count=0
start_holder() {
    holder_count=$((holder_count + 1))
    local n=$holder_count
    mkfifo "$work/stdin.$n"
    # run-program.sh and wine exec one another, so $! is the Windows process itself.
    "${run[@]}" "$block" --name "$name" hold <"$work/stdin.$n" >"$work/arrival.$n" &
    pids+=($!)
    exec {fd}>"$work/stdin.$n"
    eventually test -s "$work/arrival.$n" || fail "holder $n did not attach"
}
arrival() { cat "$work/arrival.$1"; }
kill_holder() {
    kill -9 "${pids[$1 - 1]}"
    wait "${pids[$1 - 1]}" 2>/dev/null || true
}

start_holder
start_holder
[ "$(exact arrival 1)$(exact arrival 2)" = $'1\n.2\n.' ] || fail "arrivals $(arrival 1 | od -c) $(arrival 2 | od -c)"
kb write kept >/dev/null
kill_holder 1
[ "$(exact kb read)" = $'kept\n.' ] || fail "the survivor lost the text: $(kb read | od -c)"
# The killed holder never counted itself out.
[ "$(exact kb peek)" = $'2\nkept\n.' ] || fail "peek $(kb peek | od -c)"

kill_holder 2
status=0
kb peek >/dev/null || status=$?
[ "$status" -eq 1 ] || fail "a block outlived its killed holders"
start_holder
[ "$(exact arrival 3)" = $'1\n.' ] || fail "a new holder arrived as $(arrival 3 | od -c)"
[ "$(exact kb read)" = $'\n.' ] || fail "the new block is not empty: $(kb read | od -c)"

# SIGTERM: Wine sets no handler for it, so the default action ends the
# process at once, with no code of the program's run (docs/windows.md): the
# block is left stale, as by kill -9, and the next holder starts it afresh.
start_holder
[ "$(exact arrival 4)" = $'2\n.' ] || fail "a second holder arrived as $(arrival 4 | od -c)"
kill -TERM "${pids[3]}"
status=0
wait "${pids[3]}" || status=$?
[ "$status" -eq 143 ] || fail "SIGTERM ended hold with $status, not by the signal"
[ "$(exact kb peek)" = $'2\n\n.' ] || fail "SIGTERM detached, or more: peek $(kb peek | od -c)"
kill_holder 3
start_holder
[ "$(exact arrival 5)" = $'1\n.' ] || fail "after SIGTERM a new holder arrived as $(arrival 5 | od -c)"
echo "killed holders leave no block behind"
