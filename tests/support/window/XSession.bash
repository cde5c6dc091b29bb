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
    window_manager_pid=$!
    pids+=("$window_manager_pid")
    manages() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; }
    eventually manages || fail "openbox did not start: $(cat "$work/openbox.log")"
}

# The active window's id as a number, 0 for none.
active_window() {
    local id
    id=$(xprop -root _NET_ACTIVE_WINDOW 2>/dev/null | sed -n 's/.*window id # //p')
    echo $((${id:-0}))
}
# What a failed step says of the session: whether the X server and the
# window manager still run, and which window is active.
x_session_state() {
    local server=gone manager=gone
    ! still_runs "${x_server_pid:-0}" || server=running
    ! still_runs "${window_manager_pid:-0}" || manager=running
    echo "(X server $server, window manager $manager, active window $(active_window))"
}
# Makes WINDOW the active one, asking again until the window manager says
# it is. Not xdotool's windowactivate --sync: while no window is active (as
# on a new display before the first one has the focus) it stops waiting at
# once, and what follows goes to no window.
activate() {
    activated() { xdotool windowactivate "$1" 2>/dev/null; [ "$(active_window)" = "$1" ]; }
    eventually activated "$1" || fail "window $1 did not become active $(x_session_state)"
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

# The name the desktop entry gives the program, which titles its message boxes.
box_title=$(sed -n 's/^Name=//p' "$(dirname "${BASH_SOURCE[0]}")/../../../app/org.example.kyoyu.desktop")

# Sets box to the message box that process PID shows, titled box_title; a
# hidden helper window of Qt's bears the program's name, which xdotool's
# search (which ignores case) takes for it, hence the exact title and the
# size. False while there is none.
message_box() {
    box=""
    for candidate in $(xdotool search --all --onlyvisible --pid "$1" --name "^$box_title\$" 2>/dev/null); do
        [ "$(xdotool getwindowname "$candidate" 2>/dev/null)" = "$box_title" ] || continue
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
