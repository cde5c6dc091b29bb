#!/usr/bin/env bash
# No session bus, as in a bare X session or an Xvfb, on a machine with the
# accessibility stack (at-spi2-core) and X11 autolaunch (dbus-x11): a copy
# shows Button3's box, is closed, and the next copy's box comes as soon, each
# well within the 25 s that one call on an unanswered bus would wait. First
# with no bus at all: no copy starts one on the display. Then with a bus that
# another program autolaunched on the display and that nobody serves (its
# daemon stopped): no copy waits on it.
# usage: NoSessionBusTest.sh KYOYU X_CLOSE_WINDOW
set -euo pipefail
kyoyu=$1
close_window=$2

source "$(dirname "$0")/../../support/window/XSession.bash"
for program in dbus-launch /usr/libexec/at-spi-bus-launcher; do
    command -v "$program" >/dev/null || fail "$program is missing (scripts/install-deps.sh installs it)"
done
start_x_server

# The dbus-launch processes serving this display, which X11 autolaunch starts.
launched_here() {
    local launcher
    for launcher in $(pgrep -x dbus-launch); do
        tr '\0' '\n' <"/proc/$launcher/environ" 2>/dev/null | grep -qx "DISPLAY=$DISPLAY" && echo "$launcher"
    done
    return 0
}
stopped_daemon=""
before_cleanup() {
    [ -z "$stopped_daemon" ] || kill -CONT "$stopped_daemon" 2>/dev/null || true
}
after_cleanup() {
    local launcher
    for launcher in $(launched_here); do kill "$launcher" 2>/dev/null || true; done
}

milliseconds() { echo $((${EPOCHREALTIME/./} / 1000)); }

# Starts a copy, presses Button3, and fails unless its box comes within 10 s,
# well below the 25 s of one unanswered call (it takes about 0.15 s on an
# idle machine, so a loaded one of two cores has room); then closes the box
# and the copy.
box_comes() {
    start_window "$kyoyu"
    local start
    start=$(milliseconds)
    xdotool mousemove --window "$window" 70 156 click 1
    until message_box "$pid"; do
        [ $(($(milliseconds) - start)) -le 10000 ] || fail "$1: no box within 10 s of the click"
        sleep 0.05
    done
    echo "$1: box after $(($(milliseconds) - start)) ms"
    dismiss_box || fail "$1: the box did not close"
    "$close_window" "$window"
    wait "$pid" || fail "$1: the copy ended with $?"
}

for copy in first second third; do box_comes "no bus, $copy copy"; done
[ -z "$(launched_here)" ] || fail "a copy autolaunched a session bus on $DISPLAY"

eval "$(dbus-launch --autolaunch="$(cat /etc/machine-id 2>/dev/null || cat /var/lib/dbus/machine-id)" --sh-syntax)"
stopped_daemon=$DBUS_SESSION_BUS_PID
adopt "$stopped_daemon"
unset DBUS_SESSION_BUS_ADDRESS
kill -STOP "$stopped_daemon"
for copy in first second; do box_comes "unserved autolaunched bus, $copy copy"; done
echo "PASS"
