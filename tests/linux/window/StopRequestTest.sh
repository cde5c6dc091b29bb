#!/usr/bin/env bash
# Requests to stop a real window: SIGTERM (the system shutting down, or
# kill), SIGINT and SIGHUP each ask it the close question, so it detaches and
# leaves no block behind. Under nohup, SIGHUP stays ignored: the window goes
# on holding the block, and a SIGTERM afterwards still closes it cleanly.
# usage: StopRequestTest.sh KYOYU KYOYU-BLOCK
set -euo pipefail
kyoyu=$1 block=$2

source "$(dirname "$0")/../../support/window/XSession.bash"
start_x_server

"$block" peek >/dev/null && fail "someone already holds _comm8086_"

title_is() { [ "$(xdotool getwindowname "$window")" = "$1" ]; }
# Starts COMMAND [ARG...] and waits until its window holds the block: the
# title is then its arrival number.
start_holder() {
    start_window "$@"
    eventually title_is 1 || fail "the window's title is $(xdotool getwindowname "$window")"
}
# Whether process PID ignores signal number N, from its ignored mask.
ignores() { (( 0x$(sed -n 's/^SigIgn:\s*//p' "/proc/$1/status") >> ($2 - 1) & 1 )); }

# A script's background commands ignore SIGINT, and so would the window:
# started with it as a terminal's foreground job has it.
for signal in TERM INT HUP; do
    start_holder env --default-signal=INT "$kyoyu"
    kill -"$signal" "$pid"
    wait "$pid" || fail "the window ended with $? on SIG$signal"
    "$block" peek >/dev/null && fail "the block outlived the window on SIG$signal"
done

start_holder nohup "$kyoyu"
ignores "$pid" 1 || fail "under nohup the window no longer ignores SIGHUP"
# An ignored signal is dropped as it is sent, so nothing can have closed the window after this.
kill -HUP "$pid"
kill -0 "$pid" 2>/dev/null || fail "under nohup SIGHUP ended the window"
[ "$("$block" peek | head -n1)" = 1 ] || fail "under nohup the window let go of the block on SIGHUP"
kill -TERM "$pid"
wait "$pid" || fail "under nohup the window ended with $? on SIGTERM"
"$block" peek >/dev/null && fail "the block outlived the window under nohup"
echo "PASS"
