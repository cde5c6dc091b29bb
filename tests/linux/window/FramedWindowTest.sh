#!/usr/bin/env bash
# The window under a real window manager: its frame, title bar included, is
# where and as large as the form description says (192,114, 309x228 outside),
# its class is the one the desktop entry names, and it shows the program's
# icon (app/kyoyu.svg) to the window manager; the keypad's Enter presses a
# button, whose box is owned by the window and centred on it.
# Then SIGTERM, as when the system shuts down, closes it through its close
# question: it detaches and leaves no block behind.
# usage: FramedWindowTest.sh KYOYU
set -euo pipefail
kyoyu=$1

source "$(dirname "$0")/../../support/window/XSession.bash"
start_x_server
start_window_manager

start_window "$kyoyu"

outer_is() { [ "$(outer "$window")" = "$1" ]; }
eventually outer_is "192,114 309x228" || fail "the frame is at $(outer "$window")"

# Docks match the window to the desktop entry's icon by its class.
desktop_class=$(sed -n 's/^StartupWMClass=//p' "$(dirname "$0")/../../../app/org.example.kyoyu.desktop")
window_class=$(xprop -id "$window" WM_CLASS | sed -n 's/.*, "\(.*\)"$/\1/p')
[ "$window_class" = "$desktop_class" ] || fail "the window's class is $window_class, the desktop entry says $desktop_class"

# _NET_WM_ICON holds the icon at the sizes a title bar and a task list draw.
icons=$(xprop -id "$window" _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)' | tr '\n' ' ')
for size in 16 32 64; do
    grep -q "Icon ($size x $size)" <<<"$icons" || fail "no ${size}x$size icon in _NET_WM_ICON: ${icons:-none}"
done

# Moved off the screen's centre: the keypad's Enter, as Return, presses
# Button3 (four Tabs from Edit1), and its box belongs to the window: the
# window manager keeps it above the window, centred on it, frame included
# (give or take the frames' difference, a dialog having no grips).
xdotool windowmove "$window" 20 300
moved() { [ "$(outer "$window")" != "192,114 309x228" ]; }
eventually moved || fail "the window did not move"
read -r window_x window_y window_width window_height <<<"$(outer "$window" | tr ',x' '  ')"
centred_on_window() {
    local box_x box_y box_width box_height
    read -r box_x box_y box_width box_height <<<"$(outer "$box" | tr ',x' '  ')" || return 1
    [ $(( (2 * box_x + box_width - 2 * window_x - window_width) ** 2 <= 64 &&
          (2 * box_y + box_height - 2 * window_y - window_height) ** 2 <= 64 )) = 1 ]
}
for key in KP_Enter Return; do
    xdotool windowactivate --sync "$window" mousemove --window "$window" 216 34 click 1
    xdotool key --clearmodifiers Tab Tab Tab Tab "$key"
    eventually message_box "$pid" || fail "$key on Button3 showed no box"
    owner=$(xprop -id "$box" WM_TRANSIENT_FOR | sed -n 's/.*window id # //p')
    [ "$((owner))" = "$window" ] || fail "$key: the box is owned by ${owner:-no window}, not the window $(printf 0x%x "$window")"
    eventually centred_on_window || fail "$key: the box is at $(outer "$box"), the window at $(outer "$window")"
    dismiss_box || fail "$key: the box stayed"
done

kill -TERM "$pid"
wait "$pid" || fail "the window ended with $? on SIGTERM"
[ ! -e /dev/shm/_comm8086_ ] || fail "the block outlived the window"
echo "PASS"
