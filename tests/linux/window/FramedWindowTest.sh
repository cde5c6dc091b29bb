#!/usr/bin/env bash
# The window under a real window manager: its frame, title bar included, is
# where and as large as the form description says (192,114, 309x228 outside),
# its class is the one the desktop entry names, and it shows the program's
# icon (app/kyoyu.svg) to the window manager.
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

kill -TERM "$pid"
wait "$pid" || fail "the window ended with $? on SIGTERM"
[ ! -e /dev/shm/_comm8086_ ] || fail "the block outlived the window"
echo "PASS"
