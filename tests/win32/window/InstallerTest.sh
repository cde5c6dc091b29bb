#!/usr/bin/env bash
# The installer as a user runs it, silently (/S): kyoyu.exe and the other
# files land in the user's own programs folder, the Start menu entry starts
# the installed window (the first copy: title 1), the uninstaller is in the
# user's list of programs, and running it silently takes all of it away.
# usage: InstallerTest.sh SOURCE_DIR BUILD_DIR INSTALLER.EXE
set -euo pipefail
source_dir=$1 build_dir=$2 installer=$3

source "$(dirname "$0")/../../support/window/WineSession.bash"
[ -f "$installer" ] || fail "no $installer: make the package target first"
start_x_session
start_wine_session

# A Windows folder of this user (%NAME%) as a Linux path.
user_folder() {
    local folder
    folder=$(wine cmd /c echo "%$1%" </dev/null 2>/dev/null | tr -d '\r')
    winepath -u "$folder" 2>/dev/null
}
programs=$(user_folder LOCALAPPDATA)/Programs/kyoyu
shortcut=$(user_folder APPDATA)'/Microsoft/Windows/Start Menu/Programs/kyoyu.lnk'
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\kyoyu'
registered() { wine reg query "$key" /v "$1" </dev/null 2>/dev/null | tr -d '\r' | sed -n "s/^ *$1 *REG_[A-Z]* *//p"; }

# What a run that failed half-way may have left.
rm -rf "$programs" "$shortcut"
wine reg delete "$key" /f </dev/null >/dev/null 2>&1 || true

# It asks Windows for no administrator: its manifest runs it as the invoker.
grep -aq 'level="asInvoker"' "$installer" || fail "the installer's manifest asks for more than the invoker's rights"

wine "$installer" /S </dev/null >/dev/null 2>&1 || fail "the silent install ended with $?"
for file in kyoyu.exe kyoyu-block.exe README.txt LICENSE.txt Uninstall.exe; do
    [ -f "$programs/$file" ] || fail "the install lacks $file"
done
cmp -s "$programs/LICENSE.txt" <(sed 's/$/\r/' "$source_dir/LICENSE") || fail "LICENSE.txt is not the licence"
[ -f "$shortcut" ] || fail "no Start menu entry at $shortcut"
[ "$(registered DisplayName)" = kyoyu ] || fail "the list of programs shows '$(registered DisplayName)'"
uninstaller=$(registered UninstallString)
[ "$(winepath -u "${uninstaller//\"/}" 2>/dev/null)" = "$programs/Uninstall.exe" ] ||
    fail "the uninstaller is registered as $uninstaller"

# The Start menu entry starts the installed copy; start.exe runs it in a
# process of its own, so its window is found by its class.
wine start "$(winepath -w "$shortcut" 2>/dev/null)" </dev/null >/dev/null 2>&1 || fail "the Start menu entry did not start"
finds_window() { window=$(xdotool search --onlyvisible --classname '^kyoyu\.exe$' 2>/dev/null | head -n1) && [ -n "$window" ]; }
eventually finds_window || fail "no window from the Start menu entry"
pid=$(xdotool getwindowpid "$window")
tr '\0' '\n' </proc/"$pid"/cmdline | grep -q 'Programs\\kyoyu\\kyoyu\.exe$' || fail "the window is not the installed copy's: $(tr '\0' ' ' </proc/"$pid"/cmdline)"
eventually title_is "$window" 1 || fail "the installed copy's title is $(xdotool getwindowname "$window")"
close_window "$window"
gone() { ! kill -0 "$pid" 2>/dev/null; }
eventually gone || fail "the installed copy did not close"

# The uninstaller runs from a copy of itself in TEMP, so that it can delete
# itself; the command returns before that copy is done.
wine "${uninstaller//\"/}" /S </dev/null >/dev/null 2>&1 || fail "the silent uninstall ended with $?"
leftovers() {
    ls -A "$programs" 2>/dev/null
    [ ! -e "$shortcut" ] || echo "the Start menu entry"
    [ -z "$(registered DisplayName)" ] || echo "the entry in the list of programs"
}
nothing_left() { [ ! -e "$programs" ] && [ -z "$(leftovers)" ]; }
eventually nothing_left || fail "the uninstall left: $(leftovers | paste -sd ,)"
echo "PASS"
