#!/usr/bin/env bash
# The 64-bit setup on a 32-bit Windows (a 32-bit prefix of its own) refuses
# before it writes anything: silently (/S) with status 2; run as a user runs
# it, with one message box before any page, after which it ends with 2. The
# 32-bit setup installs there, so the refusal is the 64-bit setup's own.
# usage: SetupOn32BitWindowsTest.sh SOURCE_DIR BUILD_DIR (the 64-bit one)
#          SETUP.EXE (64-bit) SETUP.EXE (32-bit)
set -euo pipefail
source_dir=$1 build_dir=$2 setup_64=$3 setup_32=$4

source "$(dirname "$0")/../../support/window/WineSession.bash"
for setup in "$setup_64" "$setup_32"; do
    [ -f "$setup" ] || fail "no $setup: make the package target of both presets"
done
start_x_session
# The build's Wine set-up in a 32-bit prefix, where Debian's wine runs
# everything (not the 64-bit session's loaders).
use_wine_build "$build_dir"
export WINEARCH=win32 WINEPREFIX="$build_dir/wine/prefix-32bit"
PATH=$(tr ':' '\n' <<<"$PATH" | grep -v '/scripts/wine/loaders64$' | paste -sd:)
mkdir -p "$WINEPREFIX"
start_wine_server
[ "$(wine cmd /c echo '%PROCESSOR_ARCHITECTURE%' </dev/null 2>/dev/null | tr -d '\r')" = x86 ] || fail "the prefix is no 32-bit Windows"
source "$(dirname "$0")/../../support/window/InstallerSession.bash"
forget_installation

nothing_written() { [ ! -e "$programs" ] && [ ! -e "$shortcut" ] && [ -z "$(registered DisplayName)" ]; }
status=0
wine "$setup_64" /S </dev/null >/dev/null 2>&1 || status=$?
[ "$status" = 2 ] || fail "the silent 64-bit setup ended with $status"
nothing_written || fail "the refused 64-bit setup wrote $(ls -A "$programs" 2>&1)"

wine "$setup_64" </dev/null >/dev/null 2>&1 &
setup_pid=$!
pids+=("$setup_pid")
setup_windows() { xdotool search --onlyvisible --name '^kyoyu セットアップ ?$' 2>/dev/null; }
# One window, a message box's size, not the pages'.
shows_one_box() {
    local windows
    windows=$(setup_windows)
    [ -n "$windows" ] && [ "$(wc -l <<<"$windows")" = 1 ] || return 1
    eval "$(xdotool getwindowgeometry --shell "$windows" 2>/dev/null)"
    [ "$WIDTH" -lt 500 ]
}
eventually shows_one_box || fail "the 64-bit setup showed no message box alone"
activate "$(setup_windows)"
xdotool key Return
status=0
wait "$setup_pid" || status=$?
[ "$status" = 2 ] || fail "the 64-bit setup ended with $status after its message"
nothing_written || fail "the refused 64-bit setup wrote $(ls -A "$programs" 2>&1)"

wine "$setup_32" /S </dev/null >/dev/null 2>&1 || fail "the 32-bit setup ended with $?"
[ -f "$programs/kyoyu.exe" ] && [ "$(machine_of "$programs/kyoyu.exe")" = 014c ] || fail "the 32-bit setup installed no 32-bit kyoyu.exe"
wine "$programs/Uninstall.exe" /S </dev/null >/dev/null 2>&1 || fail "the silent uninstall ended with $?"
eventually nothing_written || fail "the uninstall left $(ls -A "$programs" 2>&1)"
echo "PASS"
