#!/usr/bin/env bash
# The clean-up of the test sessions (end_session in scripts/lib/session.bash)
# signals only what is still the session's: a pid in pids while it is the
# session shell's child, an adopted process while its pid still started
# when it was adopted. A number that has become another process's (here a
# process of this script, which the session never started, and an adopted
# entry whose start time is not the process's) is left alone.
#   SessionCleanupTest.sh SESSION_BASH
set -euo pipefail
session=$1
dir=$(mktemp -d)
sleep 300 & other=$!
sleep 300 & other_adopted=$!
trap 'kill "$other" "$other_adopted" 2>/dev/null || true; rm -rf "$dir"' EXIT

# The session: a live child and one it reaped, a daemon that detached
# itself (adopted), and the two numbers that are not its own.
SESSION=$session DIR=$dir OTHER=$other OTHER_ADOPTED=$other_adopted bash -c '
    source "$SESSION"
    begin_cleanup
    sleep 300 & pids+=($!); echo $! >"$DIR/child"
    true & pids+=($!); wait $!
    pids+=("$OTHER")
    (sleep 300 & echo $! >"$DIR/daemon")
    adopt "$(cat "$DIR/daemon")"
    adopted_pids+=("$OTHER_ADOPTED:1")
'

ended() { [ ! -e "/proc/$1" ] || [ "$(cut -d' ' -f3 "/proc/$1/stat" 2>/dev/null)" = Z ]; }
for _ in $(seq 100); do
    ended "$(cat "$dir/daemon")" && break
    sleep 0.05
done
# One that outlived it is ended here, while its number is still its own.
for left in child daemon; do
    pid=$(cat "$dir/$left")
    ended "$pid" || { kill "$pid"; echo "FAIL: the session's $left outlived the clean-up" >&2; exit 1; }
done
kill -0 "$other" || { echo "FAIL: the clean-up signalled a process that was never its child" >&2; exit 1; }
kill -0 "$other_adopted" || { echo "FAIL: the clean-up signalled an adopted pid that another process has now" >&2; exit 1; }
echo PASS
