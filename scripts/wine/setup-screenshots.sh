#!/usr/bin/env bash
# Takes the pictures of the setup's Japanese pages in docs/ (docs/windows.md):
#   scripts/wine/setup-screenshots.sh [OUT_DIR]
# with build-win32 and build-win64 packed (--target package). In a prefix of
# its own in build-win32 (32-bit, code page 932): a first install that meets
# a running copy (Welcome, licence, folder, the running copy, Finish), the
# question that Cancel asks, the 64-bit setup's refusal of a 32-bit
# Windows, and an upgrade's Welcome in Japanese and English
# (setup-LL-upgrade.png). The pages are waited for by time: for pictures,
# not a test.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
build_dir=$source_dir/build-win32
out=${1:-$source_dir/docs}
setup_32=$(ls "$build_dir"/kyoyu-*-win32-setup.exe)
setup_64=$(ls "$source_dir"/build-win64/kyoyu-*-win64-setup.exe)
source "$source_dir/tests/support/window/WineSession.bash"
start_x_session
start_wine_session screenshot-prefix
source "$source_dir/tests/support/window/InstallerSession.bash"
forget_installation

title='kyoyu セットアップ'
setup_windows() { xdotool search --onlyvisible --name "^$title ?\$" 2>/dev/null; }
main_window() {
    local candidate
    for candidate in $(setup_windows); do
        eval "$(xdotool getwindowgeometry --shell "$candidate")"
        [ "$WIDTH" -lt 500 ] || { echo "$candidate"; return; }
    done
}
shows_main() { [ -n "$(main_window)" ]; }
# The screen cut to what is drawn on it (the root is black).
shot() { sleep 1.5; import -window root "$out/setup-ja-$1.png"; mogrify -trim +repage "$out/setup-ja-$1.png"; }
press() { activate "$(main_window)"; xdotool key "$1"; }

# A copy runs from the default folder, whose registration is gone: a first
# install that meets it.
wine "$setup_32" /S </dev/null >/dev/null 2>&1
wine "$programs/kyoyu.exe" </dev/null >/dev/null 2>&1 &
copy=$!
pids+=("$copy")
sleep 3
wine reg delete "$key" /f </dev/null >/dev/null 2>&1
wine "$setup_32" </dev/null >/dev/null 2>&1 &
pids+=($!)
eventually shows_main
shot welcome
press Return; shot licence
press Return; shot folder
press Return; shot running
kill "$copy"; sleep 2
xdotool key Return; shot finish
press space; press Return; sleep 2

wine "$setup_32" </dev/null >/dev/null 2>&1 &
pids+=($!)
eventually shows_main
sleep 1; press Escape; shot cancel
xdotool key Return; sleep 2

wine "$setup_64" </dev/null >/dev/null 2>&1 &
pids+=($!)
sleep 4; import -window root "$out/setup-ja-64-on-32.png"; mogrify -trim +repage "$out/setup-ja-64-on-32.png"
xdotool key Return

# An upgrade of that install, in each language: Welcome, then cancelled.
upgrades=("ja_JP|ja|kyoyu セットアップ" "en_US|en|kyoyu Setup")
for upgrade in "${upgrades[@]}"; do
    IFS='|' read -r locale language title <<<"$upgrade"
    build_locale "$locale"
    LANG=$locale.UTF-8 wine "$setup_32" </dev/null >/dev/null 2>&1 &
    pids+=($!)
    eventually shows_main
    sleep 1.5; import -window root "$out/setup-$language-upgrade.png"; mogrify -trim +repage "$out/setup-$language-upgrade.png"
    press Escape; sleep 1; xdotool key Return; sleep 2
done
wine "$programs/Uninstall.exe" /S </dev/null >/dev/null 2>&1
