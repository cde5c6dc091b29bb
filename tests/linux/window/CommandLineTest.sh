#!/usr/bin/env bash
# The window's command line, with real processes: help and the version need
# no display and open no window; any other argument that Qt does not take is
# a usage error, with a display or without one; Qt's own options, known by
# name, still work; without a display the program says so in one line after
# Qt's own lines that name the cause, and ends with status 1. None of these
# touches the block.
# usage: CommandLineTest.sh KYOYU KYOYU-BLOCK VERSION
set -euo pipefail
kyoyu=$1 block=$2 version=$3

source "$(dirname "$0")/../../support/window/XSession.bash"
start_x_server
x_display=$DISPLAY
unset XDG_SESSION_TYPE

"$block" peek >/dev/null 2>&1 && fail "someone already holds _comm8086_"

help=$(cat <<'EOF'
usage: kyoyu [OPTION]...

Open a window on the shared memory block _comm8086_, which every running copy
shares; its title is its arrival number.

  -h, --help  print this help and exit
  --version   print the version and exit

Qt's own options are taken too (-style NAME, -platform NAME, ...).
EOF
)
usage_hint="Try 'kyoyu --help' for more information."
no_display="kyoyu: no display to show the window on"
# What Qt says of a display it cannot reach (X, then Wayland), before the line.
x_lost() {
    printf '%s\n' "qt.qpa.xcb: could not connect to display $1" \
        'qt.qpa.plugin: Could not load the Qt platform plugin "xcb" in "" even though it was found.'
}
wayland_lost='Failed to create wl_display (No such file or directory)
qt.qpa.plugin: Could not load the Qt platform plugin "wayland" in "" even though it was found.'

source "$(dirname "$0")/../../common/WindowCommandLineCases.bash"

# Each row: where it runs (x: the test's Xvfb; none: no display at all;
# DISPLAY=... or NAME=VALUE,...: that environment without the Xvfb), the
# arguments (split on blanks), the status, standard output and standard error.
# Help and the version are asked without a display too: a window would need
# one. The rows both systems share run with the Xvfb and without a display.
cases=()
for row in "${window_command_line_cases[@]}"; do cases+=("x|$row" "none|$row"); done
cases+=(
    "none|-style Fusion --version|0|kyoyu $version|"
    "none|-qwindowtitle --help|1||$(x_lost '')"$'\n'"$no_display (DISPLAY is not set, WAYLAND_DISPLAY is not set)"
    "DISPLAY=:4077|--bogus|2||kyoyu: unknown option --bogus"$'\n'"$usage_hint"
    "x|-style Fusion stray|2||kyoyu: unexpected argument 'stray'"$'\n'"$usage_hint"
    "none|-style Fusion stray|2||kyoyu: unexpected argument 'stray'"$'\n'"$usage_hint"
    "none|-platform offscreen --bogus|2||kyoyu: unknown option --bogus"$'\n'"$usage_hint"
    "none|-graphicssystem raster|2||kyoyu: unknown option -graphicssystem"$'\n'"$usage_hint"
    "none|-stylesheet|2||kyoyu: -stylesheet needs a value"$'\n'"$usage_hint"
    "none|--display|2||kyoyu: --display needs a value"$'\n'"$usage_hint"
    "none|-stylesheets x|2||kyoyu: unknown option -stylesheets"$'\n'"$usage_hint"
    "none|-style:Fusion|2||kyoyu: unknown option -style:Fusion"$'\n'"$usage_hint"
    "none||1||$(x_lost '')"$'\n'"$no_display (DISPLAY is not set, WAYLAND_DISPLAY is not set)"
    "none|-style Fusion|1||$(x_lost '')"$'\n'"$no_display (DISPLAY is not set, WAYLAND_DISPLAY is not set)"
    "DISPLAY=:4077||1||$(x_lost :4077)"$'\n'"$no_display (DISPLAY is ':4077', WAYLAND_DISPLAY is not set)"
    "QT_QPA_PLATFORM=wayland,WAYLAND_DISPLAY=nobody-here||1||$wayland_lost"$'\n'"$no_display (DISPLAY is not set, WAYLAND_DISPLAY is 'nobody-here')"
)

failures=()
for row in "${cases[@]}"; do
    # Split by hand: the expected texts hold newlines.
    where=${row%%|*} rest=${row#*|}
    arguments=${rest%%|*} rest=${rest#*|}
    status=${rest%%|*} rest=${rest#*|}
    output=${rest%%|*} error=${rest#*|}
    environment=(env -u DISPLAY -u QT_QPA_PLATFORM)
    case $where in
        x) environment+=(DISPLAY="$x_display") ;;
        none) ;;
        *) IFS=',' read -r -a settings <<<"$where"; environment+=("${settings[@]}") ;;
    esac
    read -r -a words <<<"$arguments"
    set +e
    "${environment[@]}" "$kyoyu" "${words[@]}" >"$work/out" 2>"$work/err" </dev/null
    got=$?
    set -e
    name="[$where] kyoyu $arguments"
    [ "$got" = "$status" ] || failures+=("$name: status $got, not $status ($(cat "$work/err"))")
    [ "$(cat "$work/out")" = "$output" ] || failures+=("$name: standard output: $(cat "$work/out")")
    # Qt's own start-up chatter aside, the program's lines come as given.
    [ "$(grep -v '^QStandardPaths:' "$work/err")" = "$error" ] || failures+=("$name: standard error: $(cat "$work/err")")
    # Qt's verdict, with its advice to reinstall, gives way to the program's line.
    grep -qi "abort\|core dumped\|reinstall\|available platform plugins" "$work/err" &&
        failures+=("$name: Qt's own failure shown: $(cat "$work/err")")
    "$block" peek >/dev/null 2>&1 && failures+=("$name: the block was touched")
    "$block" discard >/dev/null 2>&1 || true
done
[ ${#failures[@]} -eq 0 ] || { printf '%s\n' "${failures[@]}" >&2; fail "${#failures[@]} of ${#cases[@]} cases failed"; }

# Help or the version that cannot be written is a failure, and says so.
for option in --help --version; do
    set +e
    env -u DISPLAY "$kyoyu" "$option" >/dev/full 2>"$work/err"
    got=$?
    set -e
    [ "$got" = 1 ] || fail "kyoyu $option >/dev/full: status $got"
    [ "$(cat "$work/err")" = "kyoyu: cannot write output" ] || fail "kyoyu $option >/dev/full said: $(cat "$work/err")"
done

# Qt's own options still work: each, with one dash or two, opens a window
# on the offscreen platform (-platform offscreen added where it is not the
# option itself), with no display at all, that holds the block
# until asked to stop. The X11 platform's own are left to it, and ignored on
# another platform.
qt_options=(
    "-platform offscreen" "--platform offscreen" "-platformpluginpath $work" "-platformtheme none"
    "-qwindowgeometry 200x100+0+0" "-qwindowicon $work/none.png" "-qwindowtitle Other" "-reverse" "--reverse"
    "-session none" "-style Fusion" "-style=Fusion" "--style=Fusion" "-stylesheet /dev/null" "-stylesheet=/dev/null"
    "-widgetcount" "-display :4077" "-geometry 200x100" "-title Other" "-icon $work/none.png" "-name other"
    "-visual 0x21" "-nograb" "-dograb"
)
holds() { [ "$("$block" peek 2>/dev/null | head -n1)" = 1 ]; }
for option in "${qt_options[@]}"; do
    read -r -a words <<<"$option"
    [[ $option == *-platform\ * ]] || words+=(-platform offscreen)
    env -u DISPLAY -u QT_QPA_PLATFORM "$kyoyu" "${words[@]}" </dev/null >"$work/window.log" 2>&1 &
    pid=$!
    pids+=("$pid")
    eventually holds || fail "$option: no window holds the block: $(cat "$work/window.log")"
    kill -TERM "$pid"
    wait "$pid" || fail "$option: the window ended with $?"
    "$block" peek >/dev/null 2>&1 && fail "$option: the block outlived the window"
done
# The X11 platform's, with their values, on the Xvfb: the display named by
# -display (DISPLAY unset), with either number of dashes, gives a window titled 1.
title_is() { [ "$(xdotool getwindowname "$window")" = "$1" ]; }
for display in -display --display; do
    start_window env -u DISPLAY "$kyoyu" "$display" "$x_display" -style Fusion
    eventually title_is 1 || fail "$display: the window's title is $(xdotool getwindowname "$window")"
    kill -TERM "$pid"
    wait "$pid" || fail "$display: the window ended with $?"
done
echo "PASS"
