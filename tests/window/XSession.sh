# For the tests that run real windows: a work folder, an X server of their
# own, polling, and clean-up of every process they start (add its pid to
# pids). Sourced, not run.

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# Polls until a command succeeds; a slow machine only makes the wait longer.
eventually() {
    local deadline=$((SECONDS + 30))
    until "$@"; do
        [ $SECONDS -lt $deadline ] || return 1
        sleep 0.05
    done
}

# Starts Xvfb on a display it picks itself (it tells the number) and points
# DISPLAY and Qt at it.
start_x_server() {
    Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
    pids+=($!)
    eventually test -s "$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
    export DISPLAY=":$(head -n1 "$work/display")"
    unset QT_QPA_PLATFORM
}

# Starts a window of PROGRAM; sets pid and window (its X id) once it is mapped.
start_window() {
    "$1" 2>>"$work/window.log" &
    pid=$!
    pids+=("$pid")
    window=""
    finds_window() { window=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n1) && [ -n "$window" ]; }
    eventually finds_window || fail "no window for process $pid: $(cat "$work/window.log")"
}
