#!/usr/bin/env bash
# Real kyoyu.exe windows under Wine, on an X server with openbox of their own,
# driven from outside as a user would, with kyoyu-block.exe beside them:
# titles, sending and receiving, Button3's box on its window, keys that press
# buttons, closes, a SIGINT, a new first copy, the outer frame where the description
# puts it, and the end of the session.
# usage: TwoWindowsTest.sh SOURCE_DIR BUILD_DIR KYOYU.EXE KYOYU-BLOCK.EXE
set -euo pipefail
source_dir=$1 build_dir=$2 kyoyu=$3 block=$4

source "$(dirname "$0")/../../support/window/WineSession.bash"
start_x_session
start_wine_session

# In code page 932: 東京都 and 京都府.
tokyo=$'\x93\x8c\x8b\x9e\x93\x73'
kyoto=$'\x8b\x9e\x93\x73\x95\x7b'

# Wine's title bars come from openbox (start_wine_session) until the frame
# check below.
no_block || fail "someone already holds _comm8086_"

start_window wine "$kyoyu" && window_a=$window pid_a=$pid
eventually title_is "$window_a" 1 || fail "first window's title is $(xdotool getwindowname "$window_a")"
start_window wine "$kyoyu" && window_b=$window pid_b=$pid
eventually title_is "$window_b" 2 || fail "second window's title is $(xdotool getwindowname "$window_b")"
count_is 2 || fail "the counter with two windows is $(peek | head -n1)"

# A, moved off the screen's centre: Button3 with the boxes as described:
# both texts reach the block in the ANSI code page, each with CR LF.
xdotool windowmove "$window_a" 20 300
moved() { [ "$(outer "$window_a")" != "192,114 309x228" ]; }
eventually moved || fail "A did not move"
click "$window_a" 72 156
eventually text_is "$tokyo"$'\r\n'"$kyoto"$'\r\n' || fail "A's Button3 stored $(show_text)"
eventually message_box "$pid_a" || fail "A showed no message box"
# Owned by A, which openbox keeps it above, and centred on A, frames
# included (give or take the frames' difference, a dialog having no grips).
owner=$(xprop -id "$box" WM_TRANSIENT_FOR | sed -n 's/.*window id # //p')
[ "$((owner))" = "$window_a" ] || fail "the box is owned by ${owner:-no window}, not A $(printf 0x%x "$window_a")"
centred() {
    local place window
    place=$(outer "$box") && window=$(outer "$window_a") || return 1
    read -r x y width height <<<"${place//[,x]/ }"
    read -r window_x window_y window_width window_height <<<"${window//[,x]/ }"
    [ $(( (2 * x + width - 2 * window_x - window_width) ** 2 <= 64 &&
          (2 * y + height - 2 * window_y - window_height) ** 2 <= 64 )) = 1 ]
}
eventually centred || fail "the box lies at $(outer "$box"), A at $(outer "$window_a")"
xdotool windowactivate --sync "$box" key Return
eventually bash -c '! xwininfo -id "$0" 2>/dev/null | grep -q IsViewable' "$box" || fail "the box stayed"

# A: type into Edit1 (ASCII: Wine drops characters that xdotool types fast
# through the input method), Button1 sends it.
click "$window_a" 216 34
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 30 "Hello from A"
click "$window_a" 72 36
eventually text_is "Hello from A" || fail "A's Button1 stored $(show_text)"

# B: Button2 receives into Edit2, Button3 writes both boxes: so the block
# shows what B received.
click "$window_b" 72 100
click "$window_b" 72 156
eventually text_is "$tokyo"$'\r\n'"Hello from A"$'\r\n' || fail "B's Button3 stored $(show_text)"
eventually message_box "$pid_b" || fail "B showed no message box"
xdotool windowactivate --sync "$box" key Return

# kyoyu-block.exe writes; A receives it with the keyboard: Tab from Edit1 to
# Edit2, Button1, Button2 and Enter presses it; Button3 by Space then shows it.
wine "$block" write "From the block" </dev/null >/dev/null 2>&1 || fail "kyoyu-block.exe could not write"
click "$window_a" 216 34
xdotool key --clearmodifiers Tab Tab Tab Return
sleep 0.3
xdotool key --clearmodifiers Tab space
eventually text_is "Hello from A"$'\r\n'"From the block"$'\r\n' || fail "A's keyboard Button2 and Button3 stored $(show_text)"
eventually message_box "$pid_a" || fail "A showed no message box on Space"
xdotool windowactivate --sync "$box" key Return
eventually bash -c '! xwininfo -id "$0" 2>/dev/null | grep -q IsViewable' "$box" || fail "the box stayed"
# The keypad's Enter presses Button3 too, which has the focus again.
xdotool windowactivate --sync "$window_a" key --clearmodifiers KP_Enter
eventually message_box "$pid_a" || fail "A showed no message box on the keypad's Enter"
xdotool windowactivate --sync "$box" key Return

# Closing A counts it out; B keeps its title; closing B ends the block.
close_window "$window_a"
wait "$pid_a" || fail "A ended with $?"
eventually count_is 1 || fail "the counter after A closed is $(peek | head -n1)"
title_is "$window_b" 2 || fail "B's title changed"
close_window "$window_b"
wait "$pid_b" || fail "B ended with $?"
eventually no_block || fail "the block outlived its last window"

# A SIGINT (Ctrl+C in the terminal the window was started from) asks the
# window to leave, as it asks a Wine `hold`: it detaches and ends with 0.
# Started as a terminal's foreground job has it, not ignored as a script's
# background commands have it.
start_window env --default-signal=INT wine "$kyoyu" && window_d=$window pid_d=$pid
eventually title_is "$window_d" 1 || fail "the copy for SIGINT has the title $(xdotool getwindowname "$window_d")"
kill -INT "$pid_d"
wait "$pid_d" || fail "the window ended with $? on SIGINT"
eventually no_block || fail "the block outlived the window's SIGINT"

# A new copy finds no block: it is number 1 again, with an empty text. With
# Wine drawing the frame itself, as Windows does, the outer frame is the
# description's.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f </dev/null >/dev/null 2>&1
start_window wine "$kyoyu" && window_c=$window pid_c=$pid
eventually title_is "$window_c" 1 || fail "the new copy's title is $(xdotool getwindowname "$window_c")"
text_is "" || fail "the new block holds $(show_text)"
outer_is() { [ "$(outer "$window_c")" = "$1" ]; }
eventually outer_is "192,114 309x228" || fail "the frame is at $(outer "$window_c")"

# The session ends: the shutdown's close question detaches the copy, and the
# window closes.
wine wineboot --end-session </dev/null >/dev/null 2>&1 || fail "wineboot could not end the session"
wait "$pid_c" || fail "the new copy ended with $? at the session's end"
eventually no_block || fail "the block outlived the session"
echo "PASS"
