#!/usr/bin/env bash
# The installer run as a user runs it speaks the user's language (Japanese
# or English), and Cancel asks first. Silently (/S): kyoyu.exe and the other
# files land in the user's own programs folder, the Start menu entry starts
# the installed window (the first copy: title 1), the uninstaller is in the
# user's list of programs with the size of the install, and running it
# silently takes all of it away; the uninstaller's version details are its
# own. While a copy of the installed window or
# kyoyu-block.exe runs, the setup and the uninstaller refuse, silently, and
# change nothing.
# usage: InstallerTest.sh SOURCE_DIR BUILD_DIR INSTALLER.EXE VERSION
set -euo pipefail
source_dir=$1 build_dir=$2 installer=$3 version=$4

source "$(dirname "$0")/../../support/window/WineSession.bash"
[ -f "$installer" ] || fail "no $installer: make the package target first"
start_x_session
start_wine_session
source "$(dirname "$0")/../../support/window/InstallerSession.bash"
forget_installation

# It asks Windows for no administrator: its manifest runs it as the invoker.
grep -aq 'level="asInvoker"' "$installer" || fail "the installer's manifest asks for more than the invoker's rights"

# Run as a user runs it, it speaks the user's language, Japanese or English
# (its title); Cancel (Esc) asks first, and Yes (Enter) ends it with 1
# before it installs anything.
languages=("ja_JP|kyoyu セットアップ" "en_US|kyoyu Setup")
for language in "${languages[@]}"; do
    build_locale "${language%%|*}"
    LANG=${language%%|*}.UTF-8 wine "$installer" </dev/null >/dev/null 2>&1 &
    setup_pid=$!
    pids+=("$setup_pid")
    setup_windows() { xdotool search --onlyvisible --name "^${language#*|} ?\$" 2>/dev/null; }
    shows() { [ "$(setup_windows | wc -l)" = "$1" ]; }
    eventually shows 1 || fail "no setup window titled '${language#*|}' under ${language%%|*}"
    activate "$(setup_windows)"
    xdotool key Escape
    eventually shows 2 || fail "Cancel under ${language%%|*} did not ask first"
    xdotool key Return
    status=0
    wait "$setup_pid" || status=$?
    [ "$status" = 1 ] || fail "the setup cancelled under ${language%%|*} ended with $status"
    [ ! -e "$programs" ] || fail "the cancelled setup left $(ls -A "$programs")"
done

wine "$installer" /S </dev/null >/dev/null 2>&1 || fail "the silent install ended with $?"
for file in kyoyu.exe kyoyu-block.exe README.txt README-ja.txt LICENSE.txt Uninstall.exe; do
    [ -f "$programs/$file" ] || fail "the install lacks $file"
done
# The uninstaller's version details are its own.
"$source_dir/tests/win32/VersionInfoTest.py" "$version" -- "$programs/Uninstall.exe" >/dev/null ||
    fail "the installed uninstaller's version details"
cmp -s "$programs/LICENSE.txt" <(sed 's/$/\r/' "$source_dir/LICENSE") || fail "LICENSE.txt is not the licence"
[ -f "$shortcut" ] || fail "no Start menu entry at $shortcut"
[ "$(registered DisplayName)" = kyoyu ] || fail "the list of programs shows '$(registered DisplayName)'"
# Registered to run in place (_?=), so that it ends when it is done.
installed=$(windows_path "$programs")
registrations=(
    "UninstallString|\"$installed\\Uninstall.exe\" _?=$installed"
    "QuietUninstallString|\"$installed\\Uninstall.exe\" /S _?=$installed"
)
for registration in "${registrations[@]}"; do
    [ "$(registered "${registration%%|*}")" = "${registration#*|}" ] ||
        fail "${registration%%|*} is $(registered "${registration%%|*}")"
done
# The list of programs shows the size in KiB: the files' bytes.
bytes=$(find "$programs" -type f -printf '%s\n' | awk '{ sum += $1 } END { print sum }')
size=$(registered EstimatedSize)
[ -n "$size" ] && [ $((size)) -ge $((bytes / 1024)) ] && [ $((size)) -le $((bytes / 1024 + 1)) ] ||
    fail "EstimatedSize is '$size' for $bytes bytes"

# The Start menu entry starts the installed copy; start.exe runs it in a
# process of its own, so its window is found by its class.
wine start "$(windows_path "$shortcut")" </dev/null >/dev/null 2>&1 || fail "the Start menu entry did not start"
finds_window() { window=$(xdotool search --onlyvisible --classname '^kyoyu\.exe$' 2>/dev/null | head -n1) && [ -n "$window" ]; }
eventually finds_window || fail "no window from the Start menu entry"
pid=$(xdotool getwindowpid "$window")
tr '\0' '\n' </proc/"$pid"/cmdline | grep -q 'Programs\\kyoyu\\kyoyu\.exe$' || fail "the window is not the installed copy's: $(tr '\0' ' ' </proc/"$pid"/cmdline)"
eventually title_is "$window" 1 || fail "the installed copy's title is $(xdotool getwindowname "$window")"

# What is tried while a copy runs, as a Windows command line, and the status
# it must end with; each must leave the installation as it was. The
# uninstaller started plainly hands over to a copy of itself in TEMP and ends
# at once, with 0 whatever that copy does; the registered one tells.
attempts=(
    "2|\"$(windows_path "$installer")\" /S"
    "2|$(registered QuietUninstallString)"
    "0|\"$installed\\Uninstall.exe\" /S"
)
uninstaller_copy_ended() { ! uninstaller_copy_runs; }
refuses_while() {
    local attempt status before
    for attempt in "${attempts[@]}"; do
        before=$(installation_state "$programs")
        status=0
        run_as_written "${attempt#*|}" || status=$?
        [ "$status" = "${attempt%%|*}" ] || fail "with $1 running, ${attempt#*|} ended with $status"
        eventually uninstaller_copy_ended || fail "the uninstaller's copy did not end"
        [ "$(installation_state "$programs")" = "$before" ] || fail "with $1 running, ${attempt#*|} changed the installation"
    done
}
refuses_while "the installed window"
close_window "$window"
gone() { ! kill -0 "$pid" 2>/dev/null; }
eventually gone || fail "the installed copy did not close"

# A holder of the installed kyoyu-block.exe, ended with Ctrl+C (SIGINT):
# the programs the attempts start would keep a stdin pipe open.
mkfifo "$work/stdin"
wine "$programs/kyoyu-block.exe" hold <"$work/stdin" >"$work/arrival" 2>"$work/holder.err" &
holder=$!
pids+=("$holder")
exec {stdin}>"$work/stdin"
eventually test -s "$work/arrival" || fail "the installed kyoyu-block.exe did not attach: $(cat "$work/holder.err")"
refuses_while "the installed kyoyu-block.exe"
kill -INT "$holder"
wait "$holder" || fail "the installed kyoyu-block.exe ended with $?: $(cat "$work/holder.err")"
exec {stdin}>&-

# The uninstaller's own file goes after it has ended.
run_as_written "$(registered QuietUninstallString)" || fail "the silent uninstall ended with $?"
leftovers() {
    ls -A "$programs" 2>/dev/null
    [ ! -e "$shortcut" ] || echo "the Start menu entry"
    [ -z "$(registered DisplayName)" ] || echo "the entry in the list of programs"
}
nothing_left() { [ ! -e "$programs" ] && [ -z "$(leftovers)" ]; }
eventually nothing_left || fail "the uninstall left: $(leftovers | paste -sd ,)"
echo "PASS"
