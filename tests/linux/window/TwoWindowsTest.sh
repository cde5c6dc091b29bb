#!/usr/bin/env bash
# Two real windows on the program's own block "_comm8086_", on an X server of
# our own, driven from outside as a user would: titles, clicks, closes.
# usage: TwoWindowsTest.sh KYOYU KYOYU-BLOCK X-CLOSE-WINDOW
set -euo pipefail
kyoyu=$1 block=$2 close_window=$3

source "$(dirname "$0")/../../support/window/XSession.bash"
start_x_server

"$block" peek >/dev/null && fail "someone already holds _comm8086_"

block_is() { [ "$("$block" peek | tail -n +2)" = "$1" ]; }
count_is() { [ "$("$block" peek | head -n1)" = "$1" ]; }

title_is() { [ "$(xdotool getwindowname "$1")" = "$2" ]; }

# window x y: a left click at a point of the client area. The windows lie on
# top of each other with no window manager to raise them, so this does.
click() {
    xdotool windowraise "$1" windowfocus --sync "$1" mousemove --window "$1" "$2" "$3" click 1
}

start_window "$kyoyu" && window_a=$window pid_a=$pid
eventually title_is "$window_a" 1 || fail "first window's title is $(xdotool getwindowname "$window_a")"
start_window "$kyoyu" && window_b=$window pid_b=$pid
eventually title_is "$window_b" 2 || fail "second window's title is $(xdotool getwindowname "$window_b")"

# A: replace Edit1's text by typing, then Button1 sends it.
click "$window_a" 216 34
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 20 "Hello from A"
click "$window_a" 72 36
eventually block_is "Hello from A" || fail "A's Button1 stored $("$block" peek | tail -n +2)"

# B: Button2 receives into Edit2; Button3 then writes both edit boxes, which
# shows what Edit2 received, and opens the message box.
click "$window_b" 72 100
click "$window_b" 72 156
eventually block_is $'東京都\r\nHello from A\r' || fail "B's Button3 stored $("$block" peek | tail -n +2 | od -c)"
eventually message_box "$pid_b" || fail "B showed no message box"
# Centred on B, whose box it is, not on the screen.
eval "$(xdotool getwindowgeometry --shell "$window_b" | sed "s/^/WINDOW_/")"
eval "$(xdotool getwindowgeometry --shell "$box")"
[ $(( (2 * X + WIDTH - 2 * WINDOW_X - WINDOW_WIDTH) ** 2 <= 16 &&
      (2 * Y + HEIGHT - 2 * WINDOW_Y - WINDOW_HEIGHT) ** 2 <= 16 )) = 1 ] ||
    fail "the box is at $X,$Y ${WIDTH}x$HEIGHT, B at $WINDOW_X,$WINDOW_Y ${WINDOW_WIDTH}x$WINDOW_HEIGHT"
dismiss_box || fail "the box stayed"

# Closing A counts it out; a third window is then number 2 again.
"$close_window" "$window_a"
wait "$pid_a" || fail "A ended with $?"
eventually count_is 1 || fail "the counter after A closed is $("$block" peek | head -n1)"
start_window "$kyoyu" && window_c=$window pid_c=$pid
eventually title_is "$window_c" 2 || fail "third window's title is $(xdotool getwindowname "$window_c")"
title_is "$window_b" 2 || fail "B's title changed"

"$close_window" "$window_b"
"$close_window" "$window_c"
wait "$pid_b" || fail "B ended with $?"
wait "$pid_c" || fail "C ended with $?"
"$block" peek >/dev/null && fail "the block outlived its last window"
echo "PASS"
