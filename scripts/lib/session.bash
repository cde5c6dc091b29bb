# What the Wine scripts and the shell tests share. Sourced, not run; it
# defines functions and starts nothing by itself:
#   fail, eventually              a test's verdict, and polling;
#   begin_cleanup                 a work folder ($work) and the clean-up at exit
#                                 of every process whose pid is in pids;
#   start_x_server                an Xvfb of one's own in DISPLAY;
#   use_wine_build                a Windows build's Wine set-up (prefix, locale);
#   build_locale                  another locale beside the session's;
#   start_wine_server             a persistent wineserver, warmed up.

fail() { echo "FAIL: $*" >&2; exit 1; }

# Polls until a command succeeds; a slow machine only makes the wait longer.
eventually() {
    local deadline=$((SECONDS + 30))
    until "$@"; do
        [ $SECONDS -lt $deadline ] || return 1
        sleep 0.05
    done
}

# At exit, also after a failure or INT/TERM: before_cleanup (a caller's hook,
# for what must go before the processes), then this session's wineserver with
# every Wine process it runs, then each pid in pids with cleanup_signal (TERM
# unless the caller sets another), after_cleanup (the hook for what the
# processes left), then $work.
pids=()
cleanup_signal=TERM
wine_server_pid=""
before_cleanup() { :; }
after_cleanup() { :; }
end_session() {
    before_cleanup
    # -k only when the server is ours: the caller's WINEPREFIX may be
    # another session's.
    [ -z "$wine_server_pid" ] || wineserver -k 2>/dev/null || true
    for pid in "${pids[@]}"; do kill -s "$cleanup_signal" "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    after_cleanup
    [ -z "${work:-}" ] || rm -rf "$work"
}
begin_cleanup() {
    work=$(mktemp -d)
    trap end_session EXIT
    trap 'exit 130' INT TERM
}

# Starts Xvfb (screen WxHxD, 800x600x24 unless given) on a display it picks
# itself and tells (-displayfd), and points DISPLAY and Qt at it; its pid is
# x_server_pid. Needs begin_cleanup. -noreset: a server resets when its last
# client leaves, and drops a client that connects meanwhile.
start_x_server() {
    # A later server's number must not be read from an earlier one's file.
    rm -f "$work/display"
    Xvfb -displayfd 3 -screen 0 "${1:-800x600x24}" -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
    x_server_pid=$!
    pids+=("$x_server_pid")
    eventually test -s "$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
    export DISPLAY=":$(head -n1 "$work/display")"
    unset QT_QPA_PLATFORM
}

# The Wine set-up every Windows program of the build in BUILD_DIR shares:
#   - a private prefix inside the build folder, so nothing touches ~/.wine,
#     of the kind the build is for: 32-bit for win32, 64-bit for win64 (it
#     runs 32-bit programs too); CMake writes which in BUILD_DIR/wine/arch;
#   - no Mono or Gecko prompt, no debug chatter;
#   - the ja_JP.UTF-8 locale built into the build folder (the machine's
#     locales are left as they are), so the ANSI code page is 932, as on a
#     Japanese Windows.
use_wine_build() {
    [ -r "$1/wine/arch" ] || { echo "$1 is no configured Windows build (it has no wine/arch)" >&2; exit 1; }
    local wine_dir
    wine_dir=$(cd "$1" && pwd)/wine
    read -r WINEARCH <"$wine_dir/arch"
    export WINEARCH
    mkdir -p "$wine_dir/prefix" "$wine_dir/locale"
    export WINEPREFIX="$wine_dir/prefix"
    if [ "$WINEARCH" = win64 ]; then
        # Debian's `wine` always takes the 32-bit loader, which hands a 64-bit
        # program to start.exe in a process of its own. Each loader runs a
        # program of its own kind in the very process that was started, so
        # that a caller's $! is the program (to signal it, to find its
        # window): in this session `wine` is the 64-bit loader and `wine32`
        # the 32-bit one.
        PATH="$(cd "$(dirname "${BASH_SOURCE[0]}")/../wine/loaders64" && pwd):$PATH"
        export PATH
    fi
    export WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml="
    export LOCPATH="$wine_dir/locale"
    if [ ! -e "$LOCPATH/ja_JP.UTF-8/LC_CTYPE" ]; then
        # localedef exits 1 on mere warnings; the files it leaves are what counts.
        localedef -i ja_JP -f UTF-8 "$LOCPATH/ja_JP.UTF-8" 2>/dev/null || true
        [ -e "$LOCPATH/ja_JP.UTF-8/LC_CTYPE" ] || { echo "cannot build the ja_JP.UTF-8 locale" >&2; exit 1; }
    fi
    # After the locale exists, so the shell itself can take it. LC_ALL and the
    # others would win over LANG.
    unset LC_ALL LC_CTYPE LANGUAGE
    export LANG=ja_JP.UTF-8
}

# Builds the locale LL_CC.UTF-8 into LOCPATH (use_wine_build's) unless it is
# there, for a program run under another locale than the session's.
build_locale() {
    [ -e "$LOCPATH/$1.UTF-8/LC_CTYPE" ] && return 0
    # localedef exits 1 on mere warnings; the files it leaves are what counts.
    localedef -i "$1" -f UTF-8 "$LOCPATH/$1.UTF-8" 2>/dev/null || true
    [ -e "$LOCPATH/$1.UTF-8/LC_CTYPE" ] || { echo "cannot build the $1.UTF-8 locale" >&2; exit 1; }
}

# Starts the wineserver of WINEPREFIX in the foreground (-f, so its pid is
# ours to stop; -p, persistent) and one warm-up run with its output sent
# nowhere: that run makes the prefix when it is new and starts Wine's service
# processes, which inherit its pipes, so a first run under ctest would never
# see end of file. Needs begin_cleanup and use_wine_build.
start_wine_server() {
    wineserver -f -p &
    wine_server_pid=$!
    pids+=("$wine_server_pid")
    wine cmd /c exit </dev/null >/dev/null 2>&1 || fail "Wine did not start in $WINEPREFIX"
}
