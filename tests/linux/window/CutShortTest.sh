#!/usr/bin/env bash
# Another program cuts the block's file short under a real window: the
# clicks that reach the block fail as a failed call does (the window stays,
# its text reads empty), and closing it still detaches and takes the name.
# usage: CutShortTest.sh KYOYU KYOYU-BLOCK
set -euo pipefail
kyoyu=$1 block=$2

source "$(dirname "$0")/../../support/window/XSession.bash"
start_x_server

block_is() { [ "$("$block" peek | tail -n +2)" = "$1" ]; }
title_is() { [ "$(xdotool getwindowname "$window")" = "$1" ]; }
# x y: a left click at a point of the window's client area.
click() { xdotool windowraise "$window" windowfocus --sync "$window" mousemove --window "$window" "$1" "$2" click 1; }

start_window "$kyoyu"
eventually title_is 1 || fail "the window's title is $(xdotool getwindowname "$window")"
click 216 34
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 20 "before the cut"
click 72 36
eventually block_is "before the cut" || fail "Button1 stored $("$block" peek | tail -n +2)"

truncate -s 0 /dev/shm/_comm8086_
# Button1 writes, Button2 reads, Button3 clears, writes and reads: each
# meets the cut. The message box of Button3 shows that the window handled
# the clicks before it.
click 72 36
click 72 100
click 72 156
eventually message_box "$pid" || fail "the window died at a click after the cut: $(cat "$work/window.log")"
dismiss_box
kill -TERM "$pid"
wait "$pid" || fail "the window ended with $? after the cut: $(cat "$work/window.log")"
[ ! -e /dev/shm/_comm8086_ ] || fail "the window left the name behind"
echo "PASS"
