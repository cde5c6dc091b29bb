#!/usr/bin/env bash
# The window's X server goes away under it (killed, as when a session's
# display dies): the program ends, and it detaches on the way out. Next to
# another holder the counter comes back down; alone, it leaves no block.
# usage: XServerLostTest.sh KYOYU KYOYU-BLOCK
set -euo pipefail
kyoyu=$1 block=$2

source "$(dirname "$0")/../../support/window/XSession.bash"
"$block" peek >/dev/null 2>&1 && fail "someone already holds _comm8086_"

title_is() { [ "$(xdotool getwindowname "$window" 2>/dev/null)" = "$1" ]; }
count_is() { [ "$("$block" peek 2>/dev/null | head -n1)" = "$1" ]; }
# Starts the window on a new X server, waits for its arrival number as its
# title, then kills the server and waits for the program to end.
window_loses_its_server() {
    start_x_server
    start_window "$kyoyu"
    eventually title_is "$1" || fail "the window's title is $(xdotool getwindowname "$window")"
    kill -KILL "$x_server_pid"
    local status=0
    wait "$pid" || status=$?
    echo "the window ended with $status once its X server was gone"
}

# A holder that stays: its input is a FIFO this script keeps open.
mkfifo "$work/holder-input"
"$block" hold <"$work/holder-input" >"$work/arrival" &
holder=$!
pids+=("$holder")
exec 3>"$work/holder-input"
eventually test -s "$work/arrival" || fail "the holder did not attach"

window_loses_its_server 2
count_is 1 || fail "the counter is $("$block" peek | head -n1) after the window went, not 1"

exec 3>&-
wait "$holder" || fail "the holder ended with $?"
window_loses_its_server 1
[ ! -e /dev/shm/_comm8086_ ] || fail "the block outlived the last window"
echo "PASS"
