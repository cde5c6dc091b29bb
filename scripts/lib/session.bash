# What the Wine scripts and the shell tests share. Sourced, not run; it
# defines functions and starts nothing by itself:
#   fail, eventually              a test's verdict, and polling;
#   enter_private_shm             a mount namespace with a /dev/shm of its own;
#   lines_over_80_columns         what of a text is too wide for a terminal;
#   can_give_files_away           whether a file can be given to another user;
#   begin_cleanup, adopt          a work folder ($work) and the clean-up at exit
#                                 of every process whose pid is in pids, and
#                                 of the daemons adopted;
#   start_x_server                an Xvfb of one's own in DISPLAY;
#   use_wine_build                a Windows build's Wine set-up (prefix, locale);
#   build_locale                  a locale of the session's own, in LOCPATH;
#   start_wine_server             a persistent wineserver, warmed up.

fail() { echo "FAIL: $*" >&2; exit 1; }

# The lines of FILE (UTF-8) wider than 80 columns on a terminal, a wide
# character (as East Asian scripts have) taking two.
lines_over_80_columns() {
    perl -CSD -ne 'chomp; my $w = 0; $w += /\p{East_Asian_Width=Wide}|\p{East_Asian_Width=Fullwidth}/ ? 2 : 1 for split //; print "$_\n" if $w > 80' "$1"
}

# Whether a file made here can be given to user 65534 ("nobody"), tried on
# a scratch file in /dev/shm, where the tests make theirs: root of a user
# namespace of its own (unshare -r) is uid 0 and still cannot.
can_give_files_away() {
    local scratch given=0
    scratch=$(mktemp /dev/shm/kyoyu_test_owner_XXXXXX) || return 1
    chown 65534 "$scratch" 2>/dev/null || given=1
    rm -f "$scratch"
    return $given
}

# enter_private_shm SCRIPT [ARG...], called first by SCRIPT with its own
# path and arguments: runs SCRIPT again in a mount namespace of its own and
# returns there, after mounting a tmpfs of its own on /dev/shm (so that no
# block of the user's, nor of a run beside it, is seen or touched). Root may
# make the namespace; anyone else is root of a user namespace of their own
# for it (mount takes a tmpfs from root alone), where the system allows one.
# Status 1, in the first process, where no namespace can be had.
enter_private_shm() {
    if [ "${KYOYU_PRIVATE_SHM:-}" = 1 ]; then
        unset KYOYU_PRIVATE_SHM
        mount -t tmpfs -o mode=1777 tmpfs /dev/shm
        return 0
    fi
    local namespace=(unshare -m --propagation private)
    [ "$(id -u)" = 0 ] || namespace=(unshare --map-root-user -m --propagation private)
    "${namespace[@]}" true 2>/dev/null || return 1
    exec "${namespace[@]}" env KYOYU_PRIVATE_SHM=1 "$@"
}

# Polls until a command succeeds; a slow machine only makes the wait longer.
eventually() {
    local deadline=$((SECONDS + 30))
    until "$@"; do
        [ $SECONDS -lt $deadline ] || return 1
        sleep 0.05
    done
}

# At exit, also after a failure or INT/TERM: before_cleanup (a caller's hook,
# for what must go before the processes), then every wineserver this session
# started (start_wine_server) with every Wine process it runs, then each pid
# in pids with cleanup_signal (TERM unless the caller sets another),
# after_cleanup (the hook for what the processes left), then $work.
# A pid in pids is signalled only while it is still a child of this shell:
# once reaped (by a test's wait) the number may be any process's by now.
# A process that is no child of ours (a daemon that detached itself) goes
# in adopted_pids through adopt, which keeps its start time to know it by.
pids=()
adopted_pids=()
cleanup_signal=TERM
wine_server_prefixes=()
before_cleanup() { :; }
after_cleanup() { :; }
# The fields after "(comm)" in /proc/PID/stat, whose comm may hold spaces.
process_stat() {
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
    echo "${stat##*) }"
}
# $$, not $BASHPID: also true in a $(...) of the script.
is_our_child() {
    local ppid
    read -r _ ppid _ < <(process_stat "$1") || return 1
    [ "$ppid" = "$$" ]
}
# An unreaped child that has not ended yet.
still_runs() {
    is_our_child "$1" && [ "$(process_stat "$1" | cut -d' ' -f1)" != Z ]
}
# Field 22 of /proc/PID/stat, the start time: with the pid, one process's for good.
start_time_of() { process_stat "$1" | cut -d' ' -f20; }
adopt() {
    local started
    started=$(start_time_of "$1") || return 0
    adopted_pids+=("$1:$started")
}
end_session() {
    local prefix pid entry
    before_cleanup
    # Only the servers started here: the caller's WINEPREFIX may be another
    # session's.
    for prefix in "${wine_server_prefixes[@]}"; do
        WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do
        ! is_our_child "$pid" || kill -s "$cleanup_signal" "$pid" 2>/dev/null || true
    done
    for entry in "${adopted_pids[@]}"; do
        pid=${entry%%:*}
        [ "$(start_time_of "$pid")" != "${entry#*:}" ] || kill -s "$cleanup_signal" "$pid" 2>/dev/null || true
    done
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
#   - a home of its own beside the prefix (HOME and the XDG folders), and no
#     winemenubuilder, so that neither making the prefix nor installing the
#     setup writes menus, desktop entries or icons into the user's home;
#   - no Mono or Gecko prompt; of Wine's debug channels only err, so that a
#     program Wine fails to start says why;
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
    export HOME="$wine_dir/home"
    export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" \
        XDG_CACHE_HOME="$HOME/.cache" XDG_STATE_HOME="$HOME/.local/state"
    mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME"
    export WINEDEBUG=-all,err+all
    export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
    export LOCPATH="$wine_dir/locale"
    build_locale ja_JP
    # After the locale exists, so the shell itself can take it. LC_ALL and the
    # others would win over LANG.
    unset LC_ALL LC_CTYPE LANGUAGE
    export LANG=ja_JP.UTF-8
}

# build_locale LL_CC [ENCODING]
# Builds the locale LL_CC.ENCODING (UTF-8 unless given) into the folder
# LOCPATH names (use_wine_build's, or a test's own) unless it is there, for
# a program run under another locale than the session's: the machine's
# locales are left as they are. Tests that run at the same time may build
# the same one: each builds its own and puts it in place whole, and the
# first in place stays.
build_locale() {
    local name="$1.${2:-UTF-8}"
    local locale="$LOCPATH/$name" building
    [ -e "$locale/LC_CTYPE" ] && return 0
    mkdir -p "$LOCPATH"
    building=$(mktemp -d "$LOCPATH/.$name.XXXXXX")
    # localedef exits 1 on mere warnings; the files it leaves are what counts.
    localedef -i "$1" -f "${2:-UTF-8}" "$building" 2>/dev/null || true
    [ -e "$building/LC_CTYPE" ] && chmod 0755 "$building" && { mv -T "$building" "$locale" 2>/dev/null || true; }
    rm -rf "$building"
    [ -e "$locale/LC_CTYPE" ] || { echo "cannot build the $name locale" >&2; exit 1; }
}

# Starts the wineserver of WINEPREFIX in the foreground (-f, so its pid is
# ours to stop; -p, persistent) and one warm-up run with its output sent
# nowhere: that run makes the prefix when it is new and starts Wine's service
# processes, which inherit its pipes, so a first run under ctest would never
# see end of file. Needs begin_cleanup and use_wine_build.
start_wine_server() {
    wineserver -f -p &
    pids+=($!)
    wine_server_prefixes+=("$WINEPREFIX")
    wine cmd /c exit </dev/null >/dev/null 2>&1 || fail "Wine did not start in $WINEPREFIX"
}
