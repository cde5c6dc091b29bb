#!/usr/bin/env bash
# kyoyu-block.exe watch under Wine, between real processes: a block that is
# not there yet, then comes, changes and goes; every change slower than the
# looks seen, in order; any program's bytes with --length; Ctrl+C (as Wine
# turns SIGINT into it) and a closed output end it. Each step waits for the
# line it expects. Run inside scripts/wine/session.sh.
#   WatchTest.sh WINE_RUN BUILD_DIR KYOYU_BLOCK_EXE
set -euo pipefail
run=("$1" "$2")
block=$3
name="kyoyu_watch_$$"
source "$(dirname "$0")/../../scripts/lib/session.bash"
begin_cleanup
cleanup_signal=KILL
kb() { "${run[@]}" "$block" --name "$name" "$@"; }
# A holder killed after a failure leaves the Linux block's file behind.
after_cleanup() { kb discard >/dev/null 2>&1 || true; }

# A watch in the background whose lines land in $work/watch.N.
start_watch() {  # start_watch N [OPTION...]
    local n=$1
    shift
    # run-program.sh and wine exec one another, so $! is the Windows process itself.
    "${run[@]}" "$block" --name "$name" "$@" watch --interval 0.01 >"$work/watch.$n" 2>"$work/watch.$n.err" &
    watcher=$!
    pids+=("$watcher")
}
# Watch N's lines without their time, which must be UTC to the millisecond.
states() {
    local line
    while IFS= read -r line; do
        [[ $line =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}Z\ (.*)$ ]] || { echo "no time: $line"; continue; }
        echo "${BASH_REMATCH[1]}"
    done <"$work/watch.$1"
}
last_state_is() { [ "$(states "$1" | tail -n 1)" = "$2" ]; }
has_state() { states "$1" | grep -qxF -- "$2"; }
see() {  # see N STATE: watch N's last line comes to be STATE
    eventually last_state_is "$1" "$2" || fail "watch $1 did not come to '$2': $(states "$1"; cat "$work/watch.$1.err")"
}

# A holder whose stdin stays open (a FIFO that this script holds) until
# release_holder.
start_holder() {
    mkfifo "$work/stdin.$1"
    "${run[@]}" "$block" --name "$name" hold <"$work/stdin.$1" >"$work/arrival.$1" &
    pids+=($!)
    holder_pid[$1]=$!
    exec {fd}>"$work/stdin.$1"
    holder_fd[$1]=$fd
    eventually test -s "$work/arrival.$1" || fail "holder $1 did not attach"
}
release_holder() {
    local fd=${holder_fd[$1]}
    exec {fd}>&-
    wait "${holder_pid[$1]}" || fail "holder $1 failed"
}
declare -A holder_pid holder_fd

# Before any block, then one that comes, changes and goes, twice.
start_watch 1
see 1 gone
for round in 1 2; do
    start_holder "$round"
    see 1 'counter=1 text=""'
    for i in 1 2 3 4 5; do
        kb write "round $round \"$i\""
        see 1 "counter=1 text=\"round $round \\\"$i\\\"\""
    done
    release_holder "$round"
    see 1 gone
done
# A write counts itself in and out: the lines of counter 1 are the texts,
# each once, in order.
expected=""
for round in 1 2; do
    expected+='counter=1 text=""'$'\n'
    for i in 1 2 3 4 5; do expected+="counter=1 text=\"round $round \\\"$i\\\"\""$'\n'; done
done
[ "$(states 1 | grep '^counter=1 ')"$'\n' = "$expected" ] || fail "changes missed or out of order: $(states 1)"
# A look may also meet a write's count (2) or a last holder's detach that
# has lowered the counter but not yet let go of the block (0), and then its
# leave, which has let go of its place but not yet removed the name: a whole
# block that nobody holds, which only "gone" may follow.
[ "$(states 1 | grep -vc '^counter=[012] \|^gone$\|^unheld$')" -eq 0 ] || fail "unexpected lines: $(states 1)"
states 1 | awk 'before == "unheld" && $0 != "gone" { out = 1 } { before = $0 } END { exit out || before == "unheld" }' ||
    fail "a block nobody held came back: $(states 1)"

# Ctrl+C ends it with 0.
kill -INT "$watcher"
status=0
wait "$watcher" || status=$?
[ "$status" -eq 0 ] || fail "watch left with $status after Ctrl+C"

# Any program's bytes, as runs of OFFSET:HEX: first those not zero (the
# counter, 1, at 0x400), then what changed.
start_holder 3
start_watch 2 --length 1028
see 2 "length=1028 changed=00000400:01"
kb write AB
# The text, alone or beside the counter: a look may meet it with the
# write's own count (2) still in, or back at 1 after a look that met the
# count alone.
text_seen() {
    has_state 2 "length=1028 changed=00000000:4142" || has_state 2 "length=1028 changed=00000000:4142,00000400:01" ||
        has_state 2 "length=1028 changed=00000000:4142,00000400:02"
}
eventually text_seen || fail "the text's bytes were not seen: $(states 2)"
# Stopped before holder 3 is released: it holds that holder's stdin too.
kill -INT "$watcher"
status=0
wait "$watcher" || status=$?
[ "$status" -eq 0 ] || fail "watch --length left with $status after Ctrl+C"

# A closed output: the next line after head has gone fails, and watch ends
# as every command does on one. Changes are made until then, at most 500.
{
    status=0
    kb watch --interval 0.01 2>"$work/closed.err" || status=$?
    echo "$status" >"$work/closed.status"
} | head -n 1 >/dev/null &
for i in $(seq 500); do
    [ -e "$work/closed.status" ] && break
    kb write "$i"
done
eventually test -s "$work/closed.status" || fail "watch went on after its output closed"
[ "$(cat "$work/closed.status")" = 1 ] || fail "watch ended with $(cat "$work/closed.status") on a closed output"
grep -q "^kyoyu-block: cannot write output: " "$work/closed.err" || fail "no complaint: $(cat "$work/closed.err")"
release_holder 3
echo "watch followed every change and ended when asked or when its output closed"
