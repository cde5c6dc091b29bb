#!/usr/bin/env bash
# A window that cannot attach says why: its title is 0, as the design has
# it, standard error has one line in kyoyu-block's words for the same block,
# and (on Linux; Wine keeps no accessible descriptions) a screen reader hears
# the same reason as the window's description. The object under the name is
# left byte for byte as it was. One table for both systems, each run in a
# /dev/shm of its own:
#   NoArrivalNumberTest.sh linux KYOYU KYOYU-BLOCK ACCESSIBLE_TREE
#       in a window test's session (PrivateSessionRun.sh), with its bus;
#   NoArrivalNumberTest.sh wine SOURCE_DIR BUILD_DIR KYOYU.EXE KYOYU-BLOCK.EXE
#       the Windows programs on the Linux block, in the window tests' prefix,
#       inside scripts/wine/session.sh.
set -euo pipefail
side=$1
shift

if [ "$side" = linux ]; then
    kyoyu=$1 block=$2 tree=$3
    source "$(dirname "$0")/../support/window/XSession.bash"
    start_x_server
    dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
        string:org.a11y.Status string:ScreenReaderEnabled variant:boolean:true >/dev/null ||
        fail "no accessibility bus on the session bus (package at-spi2-core)"
    run=()
    frame_description() { PYTHONIOENCODING=utf-8 "$tree" "$pid" 2>/dev/null | sed -n 's/^frame|0|//p'; }
else
    source_dir=$1 build_dir=$2 kyoyu=$3 block=$4
    source "$(dirname "$0")/../support/window/WineSession.bash"
    start_x_session
    start_wine_session
    run=(wine)
fi

# The object under the name goes with the test, whatever ends it: the
# suites after it start from no block.
after_cleanup() { rm -f /dev/shm/_comm8086_; }

# Each case makes the object that the window meets under the name.
another_programs_object() { head -c 8192 /dev/urandom >/dev/shm/_comm8086_; }
another_users_block() { head -c 1028 /dev/zero >/dev/shm/_comm8086_ && chown 65534 /dev/shm/_comm8086_; }
cases=(another_programs_object)
# Where a file can be given to another user.
! can_give_files_away || cases+=(another_users_block)

for case in "${cases[@]}"; do
    rm -f /dev/shm/_comm8086_
    "$case"
    chmod 0600 /dev/shm/_comm8086_
    before=$(sha256sum </dev/shm/_comm8086_)
    why=$( ("${run[@]}" "$block" count </dev/null || true) 2>&1 >/dev/null | tr -d '\r' | sed -n 's/^kyoyu-block: //p')
    [ -n "$why" ] || fail "$case: kyoyu-block count said nothing"

    : >"$work/window.log"
    start_window "${run[@]}" "$kyoyu"
    title_is_zero() { [ "$(xdotool getwindowname "$window")" = 0 ]; }
    eventually title_is_zero || fail "$case: the window's title is $(xdotool getwindowname "$window")"
    said() { tr -d '\r' <"$work/window.log"; }
    said | grep -Fxq "kyoyu: $why" || fail "$case: the window did not say 'kyoyu: $why'; it said: $(said)"
    if [ "$side" = linux ]; then
        describes_why() { [ "$(frame_description)" = "$why" ]; }
        eventually describes_why || fail "$case: a screen reader hears '$(frame_description)', not '$why'"
    fi
    # A Windows program is not told of SIGTERM: it is closed as a user does.
    if [ "$side" = linux ]; then kill -TERM "$pid"; else close_window "$window"; fi
    wait "$pid" || fail "$case: the window ended with $?: $(said)"
    [ "$(said | grep -c .)" = 1 ] || fail "$case: the window said more than one line: $(said)"
    [ "$(sha256sum </dev/shm/_comm8086_)" = "$before" ] || fail "$case: the object under the name changed"
done
echo "PASS: ${cases[*]}"
