# For the tests that run real kyoyu.exe windows: an X server and openbox of
# their own, and a Wine session of their own (its own prefix, so its own
# wineserver and its own "_comm8086_", apart from the other suites' session).
# Every process started is stopped by pid. Sourced, not run; needs
# build_dir (the build folder) and source_dir (the repository) set.

work=$(mktemp -d)
pids=()
server_pid=""
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    if [ -n "$server_pid" ]; then
        # -k ends the session's server and every Wine process it still runs.
        wineserver -k 2>/dev/null || true
        kill "$server_pid" 2>/dev/null || true
    fi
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

# Xvfb on a display it picks itself, then openbox on it; DISPLAY is set
# before the first Wine process, or Wine would show no window.
start_x_session() {
    Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
    pids+=($!)
    eventually test -s "$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
    export DISPLAY=":$(head -n1 "$work/display")"
    openbox --sm-disable >"$work/openbox.log" 2>&1 &
    pids+=($!)
    manages() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; }
    eventually manages || fail "openbox did not start: $(cat "$work/openbox.log")"
}

# The build's Wine set-up (Japanese locale, ANSI code page 932) with a prefix
# of these tests, a persistent server and a warm-up run: Wine's service
# processes start on the first run and would hold its pipes.
start_wine_session() {
    source "$source_dir/scripts/wine-vars.sh" "$build_dir"
    export WINEPREFIX="$build_dir/wine/window-prefix"
    mkdir -p "$WINEPREFIX"
    wineserver -f -p &
    server_pid=$!
    wine cmd /c exit </dev/null >/dev/null 2>&1 || fail "Wine did not start in $WINEPREFIX"
    "$source_dir/scripts/wine-fonts.sh" || fail "cannot give the prefix its faces"
}

# Starts a window of PROGRAM.exe; sets pid and window (its X id) once it is mapped.
start_window() {
    wine "$1" </dev/null >>"$work/window.log" 2>&1 &
    pid=$!
    pids+=("$pid")
    window=""
    finds_window() { window=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n1) && [ -n "$window" ]; }
    eventually finds_window || fail "no window for process $pid: $(cat "$work/window.log")"
}

# Closes a window as a user does with the window manager (Alt+F4).
close_window() {
    xdotool windowactivate --sync "$1" key --clearmodifiers alt+F4
}

# The outer rectangle "X,Y WxH": the client's place and size grown by the
# frame's extents (none when Wine draws the frame itself).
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
