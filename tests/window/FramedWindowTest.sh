#!/usr/bin/env bash
# The window under a real window manager: its frame, title bar included, is
# where and as large as the form description says (192,114, 309x228 outside).
# usage: FramedWindowTest.sh KYOYU
set -euo pipefail
kyoyu=$1

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

eventually() {
    local deadline=$((SECONDS + 30))
    until "$@"; do
        [ $SECONDS -lt $deadline ] || return 1
        sleep 0.05
    done
}

Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
eventually test -s "$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$(head -n1 "$work/display")"
unset QT_QPA_PLATFORM

openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
eventually xprop -root _NET_SUPPORTING_WM_CHECK >/dev/null 2>&1 || fail "openbox did not start"
eventually bash -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' || fail "openbox is not managing"

"$kyoyu" 2>"$work/kyoyu.log" &
pid=$!
pids+=("$pid")
window=""
finds_window() { window=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n1) && [ -n "$window" ]; }
eventually finds_window || fail "no window"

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
echo "PASS"
