#!/usr/bin/env bash
# One installation per user, whichever kind of setup comes later: the 32-bit
# setup installs silently into a folder of the user's choice (with a space
# and Japanese characters); the 64-bit setup, run as a user runs it, finds it
# through its registration, asks no folder, waits (Retry) while the
# installed 32-bit window runs, replaces both programs and starts the new
# window from its Finish page; the 32-bit setup silently installs into the
# same folder again, and the 64-bit one told another folder (/D) moves the
# installation there (and refuses while a copy runs in it). An uninstaller of a stray copy of that folder leaves the
# registration and the Start menu entry to the registered one, whose
# uninstaller then leaves nothing, and nothing stays in the default folder.
# usage: UpgradeTest.sh SOURCE_DIR BUILD_DIR (the 64-bit one)
#          SETUP.EXE (64-bit) SETUP.EXE (32-bit)
set -euo pipefail
source_dir=$1 build_dir=$2
declare -A setup=([64]=$3 [32]=$4) machine=([64]=8664 [32]=014c)

source "$(dirname "$0")/../../support/window/WineSession.bash"
for bits in 64 32; do
    [ -f "${setup[$bits]}" ] || fail "no ${setup[$bits]}: make the package target of both presets"
done
start_x_session
start_wine_session
[ "$WINEARCH" = win64 ] || fail "the prefix is $WINEARCH, not win64"
source "$(dirname "$0")/../../support/window/InstallerSession.bash"

# The user's own folder, which stays, and the one chosen in it.
apps=$(user_folder LOCALAPPDATA)/'My Apps'
chosen=$apps/'共有 テスト'
forget_installation
rm -rf "$apps"
mkdir -p "$apps"

# The one installation: in the chosen folder, of programs of the kind given,
# registered there with the Start menu entry, and nothing in the default
# folder.
installed_as() {
    local program
    for program in kyoyu.exe kyoyu-block.exe; do
        [ "$(machine_of "$chosen/$program")" = "${machine[$1]}" ] || return 1
    done
    [ "$(registered InstallLocation)" = "$(windows_path "$chosen")" ] && [ -e "$shortcut" ] && [ ! -e "$programs" ]
}
describe() {
    echo "$(ls -A "$chosen" 2>&1 | paste -sd ' '), registered at '$(registered InstallLocation)'"
    [ ! -e "$programs" ] || echo ", and the default folder holds $(ls -A "$programs" | paste -sd ' ')"
}

run_as_written "\"$(windows_path "${setup[32]}")\" /S /D=$(windows_path "$chosen")" || fail "the 32-bit setup ended with $?"
installed_as 32 || fail "the 32-bit setup's install: $(describe)"

# The installed 32-bit window runs: the 64-bit setup refuses silently, and
# changes nothing.
start_window wine32 "$chosen/kyoyu.exe" && window_32=$window pid_32=$pid
eventually title_is "$window_32" 1 || fail "the installed window's title is $(xdotool getwindowname "$window_32")"
before=$(installation_state "$chosen")
status=0
wine "${setup[64]}" /S </dev/null >/dev/null 2>&1 || status=$?
[ "$status" = 2 ] || fail "the silent 64-bit setup over a running copy ended with $status"
[ "$(installation_state "$chosen")" = "$before" ] || fail "the refused 64-bit setup changed the installation: $(describe)"

# As a user runs it: Welcome, which names the installed version and
# folder, and the licence, with Enter; then, the folder
# known, the install, which finds the window running and asks to close it
# (a box beside the setup's window, both titled after the setup).
# (The page of the install and those after it add a space to the title.)
setup_windows() { xdotool search --onlyvisible --name '^kyoyu セットアップ ?$' 2>/dev/null; }
asks_to_close() {
    local candidate
    box=""
    for candidate in $(setup_windows); do
        eval "$(xdotool getwindowgeometry --shell "$candidate" 2>/dev/null)"
        [ "$WIDTH" -lt 500 ] && box=$candidate
    done
    [ -n "$box" ]
}
installed_version=$(registered DisplayVersion)
WINEDEBUG=+win wine32 "${setup[64]}" </dev/null >/dev/null 2>"$work/setup.err" &
setup_pid=$!
pids+=("$setup_pid")
shows_setup() { [ -n "$(setup_windows)" ]; }
eventually shows_setup || fail "the 64-bit setup shows no window"
# Welcome says what the setup does.
upgrade_line="kyoyu $installed_version が $(windows_path "$chosen") にインストールされています。これを更新します。"
says_upgrade() { wine_texts "$work/setup.err" | grep -qF "$upgrade_line"; }
eventually says_upgrade || fail "Welcome does not say '$upgrade_line'"
activate "$(setup_windows | head -n1)"
xdotool key Return key Return
eventually asks_to_close || fail "the 64-bit setup did not ask to close the running window"
[ "$(installation_state "$chosen")" = "$before" ] || fail "the 64-bit setup changed the installation before the window closed"
close_window "$window_32"
wait "$pid_32" || fail "the installed window ended with $?"
activate "$box"
xdotool key Return
eventually installed_as 64 || fail "after Retry, the 64-bit setup's install: $(describe)"

# The Finish page starts the installed window: Enter on it, once it shows.
finishes() {
    local setup_window
    setup_window=$(setup_windows | head -n1)
    [ -z "$setup_window" ] || xdotool windowactivate --sync "$setup_window" key Return 2>/dev/null || true
    window=$(xdotool search --onlyvisible --classname '^kyoyu\.exe$' 2>/dev/null | head -n1) && [ -n "$window" ]
}
eventually finishes || fail "the Finish page started no window"
wait "$setup_pid" || fail "the interactive 64-bit setup ended with $?"
pid=$(xdotool getwindowpid "$window")
tr '\0' '\n' </proc/"$pid"/cmdline | grep -q '共有 テスト\\kyoyu\.exe$' || fail "the window is not the installed copy's: $(tr '\0' ' ' </proc/"$pid"/cmdline)"
eventually title_is "$window" 1 || fail "the new window's title is $(xdotool getwindowname "$window")"
close_window "$window"
gone() { ! kill -0 "$pid" 2>/dev/null; }
eventually gone || fail "the new window did not close"

wine "${setup[32]}" /S </dev/null >/dev/null 2>&1 || fail "the silent 32-bit upgrade ended with $?"
installed_as 32 || fail "the silent 32-bit upgrade's install: $(describe)"
# Moved while the installed window runs: its uninstaller refuses, and so
# does the setup, which installs nothing.
start_window wine32 "$chosen/kyoyu.exe"
before=$(installation_state "$chosen")
status=0
run_as_written "\"$(windows_path "${setup[64]}")\" /S /D=$(windows_path "$apps/elsewhere")" || status=$?
[ "$status" = 2 ] || fail "the 64-bit setup told /D, with a copy running in the installation, ended with $status"
[ "$(installation_state "$chosen")" = "$before" ] && [ ! -e "$apps/elsewhere" ] ||
    fail "the refused move changed the installation: $(describe), elsewhere: $(ls -A "$apps/elsewhere" 2>&1)"
close_window "$window"
eventually gone || fail "the installed window did not close"
former=$chosen
chosen=$apps/elsewhere
run_as_written "\"$(windows_path "${setup[64]}")\" /S /D=$(windows_path "$chosen")" || fail "the 64-bit setup told /D ended with $?"
moved() { installed_as 64 && [ ! -e "$former" ]; }
eventually moved || fail "the 64-bit setup told /D: $(describe), and the former folder holds $(ls -A "$former" 2>&1)"

# A stray copy of the folder: its uninstaller takes its own files only.
stray=$apps/'コピー'
cp -a "$chosen" "$stray"
before=$(installation_state "$chosen")
wine "$stray/Uninstall.exe" /S </dev/null >/dev/null 2>&1 || fail "the stray copy's uninstaller ended with $?"
stray_gone() { [ ! -e "$stray" ] && ! uninstaller_copy_runs; }
eventually stray_gone || fail "the stray copy's uninstaller left $(ls -A "$stray" 2>&1)"
[ "$(installation_state "$chosen")" = "$before" ] || fail "the stray copy's uninstaller changed the installation: $(describe)"

run_as_written "$(registered QuietUninstallString)" || fail "the silent uninstall ended with $?"
leftovers() {
    ls -A "$apps"
    [ ! -e "$programs" ] || echo "the default folder"
    [ ! -e "$shortcut" ] || echo "the Start menu entry"
    [ -z "$(registered DisplayName)" ] || echo "the entry in the list of programs"
}
nothing_left() { [ -d "$apps" ] && [ -z "$(leftovers)" ]; }
eventually nothing_left || fail "the uninstall left: $(leftovers | paste -sd ,)"
echo "PASS"
