# For the tests that run real kyoyu.exe windows: an X server and openbox of
# their own, and a Wine session of their own (its own prefix, so its own
# wineserver and its own "_comm8086_", apart from the other suites' session).
# Every process started is stopped by pid (scripts/lib/session.bash); and
# what the tests drive windows and look at the block with. Sourced, not run; needs build_dir (the build
# folder) and source_dir (the repository) set, and block (a kyoyu-block.exe)
# for the block's helpers.

source "$(dirname "${BASH_SOURCE[0]}")/XSession.bash"

# Xvfb on a display it picks itself, then openbox on it; DISPLAY is set
# before the first Wine process, or Wine would show no window.
start_x_session() {
    start_x_server
    start_window_manager
}

# The build's Wine set-up (Japanese locale, ANSI code page 932) with a prefix
# of these tests (window-prefix, or the name given), and a persistent server
# of its own, warmed up; the clean-up ends it with every Wine process it
# runs, before the X server goes.
start_wine_session() {
    use_wine_build "$build_dir"
    export WINEPREFIX="$build_dir/wine/${1:-window-prefix}"
    mkdir -p "$WINEPREFIX"
    start_wine_server
    "$source_dir/scripts/wine/fonts.sh" || fail "cannot give the prefix its faces"
    # Title bars from openbox, so that clicks land where the description puts
    # the controls, whatever an earlier test left (a frame check has Wine
    # draw them itself).
    wine reg delete 'HKCU\Software\Wine\X11 Driver' /v Decorated /f </dev/null >/dev/null 2>&1 || true
}

# Closes a window as a user does with the window manager (Alt+F4).
close_window() {
    activate "$1"
    xdotool key --clearmodifiers alt+F4
}

# The block's counter and text as kyoyu-block.exe sees them, without holding
# it; texts in the ANSI code page (932), byte for byte.
peek() { wine "$block" peek </dev/null 2>/dev/null; }
count_is() { [ "$(peek | head -n1)" = "$1" ]; }
text_is() { [ "$(peek | tail -n +2 | od -An -tx1)" = "$(printf '%s\n' "$1" | od -An -tx1)" ]; }
show_text() { peek | tail -n +2 | od -An -tx1; }
no_block() { ! wine "$block" peek </dev/null >/dev/null 2>&1; }

title_is() { [ "$(xdotool getwindowname "$1")" = "$2" ]; }

# window x y: a left click at a point of the client area, the window raised.
click() {
    activate "$1"
    xdotool mousemove --window "$1" "$2" "$3" click 1
}


# The machine a program is built for, from its PE header: 014c (i386) or
# 8664 (x86-64).
machine_of() {
    local header
    header=$(od -An -tu4 -j60 -N4 "$1")
    od -An -tx2 -j$((header + 4)) -N2 "$1" | tr -d ' '
}
