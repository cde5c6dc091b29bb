# For the tests that run real windows: a work folder, an X server of their
# own, polling, message boxes, and clean-up of every process they start (add
# its pid to pids), from scripts/lib/session.bash. Sourced, not run. A
# sourcing script that must stop something before the processes are killed
# redefines before_cleanup.

source "$(dirname "${BASH_SOURCE[0]}")/../../../scripts/lib/session.bash"
begin_cleanup

# Starts openbox on DISPLAY and waits until it manages the screen.
start_window_manager() {
    openbox --sm-disable >"$work/openbox.log" 2>&1 &
    pids+=($!)
    manages() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; }
    eventually manages || fail "openbox did not start: $(cat "$work/openbox.log")"
}

# Starts COMMAND [ARG...], whose process shows a window; sets pid and window
# (its X id) once the window is mapped.
start_window() {
    "$@" </dev/null >>"$work/window.log" 2>&1 &
    pid=$!
    pids+=("$pid")
    window=""
    finds_window() { window=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n1) && [ -n "$window" ]; }
    eventually finds_window || fail "no window for process $pid: $(cat "$work/window.log")"
}

# Sets box to the message box that process PID shows, titled with the
# program's name as its application is; a hidden helper window of Qt's bears
# the name too, hence the size. False while there is none.
message_box() {
    box=""
    for candidate in $(xdotool search --all --onlyvisible --pid "$1" --name '^kyoyu$' 2>/dev/null); do
        eval "$(xdotool getwindowgeometry --shell "$candidate" 2>/dev/null)"
        [ "$WIDTH" -gt 1 ] && box=$candidate
    done
    [ -n "$box" ]
}

# Presses Enter in box, the message box, and waits until it has gone.
dismiss_box() {
    xdotool windowraise "$box" windowfocus --sync "$box" key Return
    eventually bash -c '! xwininfo -id "$0" 2>/dev/null | grep -q IsViewable' "$box"
}

# The outer rectangle "X,Y WxH" of WINDOW: the client's place and size grown
# by the frame's extents (none when the program draws its frame itself).
outer() {
    local extents info x y width height left right top bottom
    extents=$(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= //p' | tr -d ' ')
    [ -n "$extents" ] || return 1
    IFS=, read -r left right top bottom <<<"$extents"
    # xwininfo, not xdotool: xdotool adds the frame's offset to a framed window's place.
    info=$(xwininfo -id "$1")
    x=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")
    y=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
    width=$(sed -n 's/.*Width: *//p' <<<"$info")
    height=$(sed -n 's/.*Height: *//p' <<<"$info")
    echo "$((x - left)),$((y - top)) $((width + left + right))x$((height + top + bottom))"
}
