#!/usr/bin/env bash
# The window under a real window manager: its frame, title bar included, is
# where and as large as the form description says (192,114, 309x228 outside),
# and its class is the one the desktop entry names.
# Then SIGTERM, as when the system shuts down, closes it through its close
# question: it detaches and leaves no block behind.
# usage: FramedWindowTest.sh KYOYU
set -euo pipefail
kyoyu=$1

source "$(dirname "$0")/XSession.sh"
start_x_server

openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
manages() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; }
eventually manages || fail "openbox did not start: $(cat "$work/openbox.log")"

start_window "$kyoyu"

# The outer rectangle: the client's place and size grown by the frame's extents.
outer() {
    local extents
    extents=$(xprop -id "$window" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= //p' | tr -d ' ')
    [ -n "$extents" ] || return 1
    IFS=, read -r left right top bottom <<<"$extents"
    # xwininfo, not xdotool: xdotool adds the frame's offset to a framed window's place.
    local info x y width height
    info=$(xwininfo -id "$window")
    x=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")
    y=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
    width=$(sed -n 's/.*Width: *//p' <<<"$info")
    height=$(sed -n 's/.*Height: *//p' <<<"$info")
    echo "$((x - left)),$((y - top)) $((width + left + right))x$((height + top + bottom))"
}
outer_is() { [ "$(outer)" = "$1" ]; }
eventually outer_is "192,114 309x228" || fail "the frame is at $(outer)"

# Docks match the window to the desktop entry's icon by its class.
desktop_class=$(sed -n 's/^StartupWMClass=//p' "$(dirname "$0")/../../app/org.example.kyoyu.desktop")
window_class=$(xprop -id "$window" WM_CLASS | sed -n 's/.*, "\(.*\)"$/\1/p')
[ "$window_class" = "$desktop_class" ] || fail "the window's class is $window_class, the desktop entry says $desktop_class"

kill -TERM "$pid"
wait "$pid" || fail "the window ended with $? on SIGTERM"
[ ! -e /dev/shm/_comm8086_ ] || fail "the block outlived the window"
echo "PASS"
