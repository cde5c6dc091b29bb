# For the tests that run real kyoyu.exe windows: an X server and openbox of
# their own, and a Wine session of their own (its own prefix, so its own
# wineserver and its own "_comm8086_", apart from the other suites' session).
# Every process started is stopped by pid. Sourced, not run; needs
# build_dir (the build folder) and source_dir (the repository) set.

source "$source_dir/tests/window/XSession.sh"

# -k ends our session's server and every Wine process it still runs, before
# the X server goes. Only once it is ours: the caller's WINEPREFIX may be the
# other suites' session.
server_pid=""
before_cleanup() {
    [ -z "$server_pid" ] || wineserver -k 2>/dev/null || true
}

# Xvfb on a display it picks itself, then openbox on it; DISPLAY is set
# before the first Wine process, or Wine would show no window.
start_x_session() {
    start_x_server
    start_window_manager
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
    pids+=("$server_pid")
    wine cmd /c exit </dev/null >/dev/null 2>&1 || fail "Wine did not start in $WINEPREFIX"
    "$source_dir/scripts/wine-fonts.sh" || fail "cannot give the prefix its faces"
}

# Closes a window as a user does with the window manager (Alt+F4).
close_window() {
    xdotool windowactivate --sync "$1" key --clearmodifiers alt+F4
}
