#!/usr/bin/env bash
# What a script or a package manager chains with the setup. The registered
# quiet uninstall (QuietUninstallString) returns once it is done, so that a
# silent install straight after it is whole, 20 times over; the list of
# programs has the install's date and the project's page; the quiet
# uninstall leaves nothing in TEMP, nor does the uninstaller started plainly
# (whose copy in TEMP NSIS leaves). Two setups at once: the second, run as a
# user runs it, says that a setup is running, in the user's language, and a
# silent one waits for the first. The uninstaller's button in Japanese is
# full-width. A folder named in Japanese under an
# English locale: its Start menu entry starts its kyoyu.exe; one named with
# cmd's % and &: nothing of another folder touched.
# usage: ReinstallTest.sh SOURCE_DIR BUILD_DIR INSTALLER.EXE
set -euo pipefail
source_dir=$1 build_dir=$2 installer=$3

source "$(dirname "$0")/../../support/window/WineSession.bash"
[ -f "$installer" ] || fail "no $installer: make the package target first"
start_x_session
start_wine_session
source "$(dirname "$0")/../../support/window/InstallerSession.bash"
forget_installation
temp=$(user_folder TEMP)
temp_before=$(ls -A "$temp")

files=(kyoyu.exe kyoyu-block.exe README.txt README-ja.txt LICENSE.txt Uninstall.exe)
lacks() {
    local file
    for file in "${files[@]}"; do
        [ -f "$1/$file" ] || echo "$file"
    done
    [ -e "$shortcut" ] || echo "the Start menu entry"
    [ "$(registered InstallLocation)" = "$(windows_path "$1")" ] || echo "the registration"
}
quiet_uninstall() { run_as_written "$(registered QuietUninstallString)"; }
# The folder gone, and TEMP as it was before the first setup.
cleaned() { [ ! -e "$1" ] && [ "$(ls -A "$temp")" = "$temp_before" ]; }
describe_leftovers() {
    echo "$(ls -A "$1" 2>/dev/null | paste -sd ' ') in the folder;" \
        "$(comm -13 <(echo "$temp_before") <(ls -A "$temp") | paste -sd ' ') in TEMP"
}

wine "$installer" /S </dev/null >/dev/null 2>&1 || fail "the silent install ended with $?"
[ -z "$(lacks "$programs")" ] || fail "the install lacks $(lacks "$programs" | paste -sd ,)"
[ "$(registered InstallDate)" = "$(date +%Y%m%d)" ] || fail "InstallDate is '$(registered InstallDate)'"
homepage=$(sed -n 's/^Homepage: *//p' "$source_dir/debian/control")
for value in HelpLink URLInfoAbout; do
    [ "$(registered "$value")" = "$homepage" ] || fail "$value is '$(registered "$value")', not $homepage"
done

for round in $(seq 20); do
    quiet_uninstall || fail "round $round: the quiet uninstall ended with $?"
    [ -z "$(registered DisplayName)" ] || fail "round $round: the quiet uninstall returned before it was done"
    wine "$installer" /S </dev/null >/dev/null 2>&1 || fail "round $round: the install ended with $?"
    [ -z "$(lacks "$programs")" ] || fail "round $round: the install lacks $(lacks "$programs" | paste -sd ,)"
done

quiet_uninstall || fail "the last quiet uninstall ended with $?"
eventually cleaned "$programs" || fail "the quiet uninstall left $(describe_leftovers "$programs")"
wine "$installer" /S </dev/null >/dev/null 2>&1 || fail "the silent install ended with $?"
wine "$programs/Uninstall.exe" /S </dev/null >/dev/null 2>&1 || fail "the plain uninstall ended with $?"
eventually cleaned "$programs" || fail "the plain uninstall left $(describe_leftovers "$programs")"

# Two setups at once. The second's box, beside the first's pages, in its
# words.
setup_windows() { xdotool search --onlyvisible --name "^$1 ?\$" 2>/dev/null; }
small_window() {
    local candidate
    box=""
    for candidate in $(setup_windows "$1"); do
        eval "$(xdotool getwindowgeometry --shell "$candidate" 2>/dev/null)"
        [ "$WIDTH" -lt 500 ] && box=$candidate
    done
    [ -n "$box" ]
}
wine "$installer" </dev/null >/dev/null 2>&1 &
first=$!
pids+=("$first")
shows_first() { [ -n "$(setup_windows 'kyoyu セットアップ')" ]; }
eventually shows_first || fail "the first setup shows no window"
first_window=$(setup_windows 'kyoyu セットアップ')
seconds=(
    "ja_JP|kyoyu セットアップ|kyoyu の別のセットアップかアンインストーラーが実行中です。"
    "en_US|kyoyu Setup|Another kyoyu setup or uninstaller is running."
)
for second in "${seconds[@]}"; do
    IFS='|' read -r locale title words <<<"$second"
    build_locale "$locale"
    LANG=$locale.UTF-8 WINEDEBUG=+msgbox wine "$installer" </dev/null >/dev/null 2>"$work/second.err" &
    second_pid=$!
    pids+=("$second_pid")
    says() { small_window "$title" && wine_texts "$work/second.err" | grep -qF "$words"; }
    eventually says || fail "the second setup under $locale said: $(wine_texts "$work/second.err")"
    activate "$box"
    xdotool key Escape
    status=0
    wait "$second_pid" || status=$?
    [ "$status" = 2 ] || fail "the second setup under $locale, cancelled, ended with $status"
done
# A silent one waits: nothing is written while the first shows its pages,
# and once it is cancelled, the silent one installs.
wine "$installer" /S </dev/null >/dev/null 2>&1 &
silent=$!
pids+=("$silent")
sleep 2
kill -0 "$silent" 2>/dev/null && [ ! -e "$programs" ] || fail "the silent setup did not wait for the first"
activate "$first_window"
xdotool key Escape
asks() { [ "$(setup_windows 'kyoyu セットアップ' | wc -l)" = 2 ]; }
eventually asks || fail "Cancel did not ask first"
xdotool key Return
wait "$first" || [ $? = 1 ] || fail "the cancelled first setup ended with $?"
wait "$silent" || fail "the silent setup that waited ended with $?"
[ -z "$(lacks "$programs")" ] || fail "the silent setup that waited lacks $(lacks "$programs" | paste -sd ,)"

# The uninstaller's button, in each language (NSIS's Japanese one is
# half-width); Cancel asks first, and Yes ends it with 1.
buttons=("ja_JP|kyoyu アンインストール|アンインストール(&U)" "en_US|kyoyu Uninstall|&Uninstall")
for button in "${buttons[@]}"; do
    IFS='|' read -r locale title words <<<"$button"
    build_locale "$locale"
    LANG=$locale.UTF-8 WINEDEBUG=+win wine "$programs/Uninstall.exe" "_?=$(windows_path "$programs")" \
        </dev/null >/dev/null 2>"$work/uninstaller.err" &
    uninstaller=$!
    pids+=("$uninstaller")
    shows_button() { [ -n "$(setup_windows "$title")" ] && wine_texts "$work/uninstaller.err" | grep -qxF "$words"; }
    eventually shows_button || fail "the uninstaller under $locale has no button '$words'"
    activate "$(setup_windows "$title")"
    xdotool key Escape
    asks() { [ "$(setup_windows "$title" | wc -l)" = 2 ]; }
    eventually asks || fail "Cancel in the uninstaller under $locale did not ask first"
    xdotool key Return
    status=0
    wait "$uninstaller" || status=$?
    [ "$status" = 1 ] || fail "the uninstaller cancelled under $locale ended with $status"
done
[ -z "$(lacks "$programs")" ] || fail "the cancelled uninstallers took $(lacks "$programs" | paste -sd ,)"
quiet_uninstall || fail "the quiet uninstall ended with $?"
eventually cleaned "$programs" || fail "the quiet uninstall left $(describe_leftovers "$programs")"

# A folder named in Japanese, under an English locale (code page 1252): no
# space in it, so that Wine passes /D= unquoted.
folder=$(user_folder LOCALAPPDATA)/共有フォルダ
build_locale en_US
LANG=en_US.UTF-8 wine "$installer" /S "/D=$(windows_path "$folder")" </dev/null >/dev/null 2>&1 ||
    fail "the install into $folder ended with $?"
[ -z "$(lacks "$folder")" ] || fail "the install into $folder lacks $(lacks "$folder" | paste -sd ,)"
LANG=en_US.UTF-8 wine start "$(windows_path "$shortcut")" </dev/null >/dev/null 2>&1 || fail "the Start menu entry did not start"
finds_window() { window=$(xdotool search --onlyvisible --classname '^kyoyu\.exe$' 2>/dev/null | head -n1) && [ -n "$window" ]; }
eventually finds_window || fail "no window from the Start menu entry of $folder"
pid=$(xdotool getwindowpid "$window")
# Started by its short name: the file, as Wine finds it.
started=$(tr '\0' '\n' </proc/"$pid"/cmdline | grep -i 'kyoyu\.exe$' | head -n1)
[ "$(winepath -u "$started" 2>/dev/null)" -ef "$folder/kyoyu.exe" ] || fail "the window is not the installed copy's: $started"
close_window "$window"
gone() { ! kill -0 "$pid" 2>/dev/null; }
eventually gone || fail "the installed copy did not close"
quiet_uninstall || fail "the quiet uninstall of $folder ended with $?"
eventually cleaned "$folder" || fail "the quiet uninstall left $(describe_leftovers "$folder")"

# A folder whose name cmd would read as a variable (and a second command):
# the uninstall takes nothing of the folder that name would become there.
folder=$(user_folder LOCALAPPDATA)/%USERNAME%\&co
decoy=$(user_folder LOCALAPPDATA)/$(wine cmd /c echo %USERNAME% </dev/null 2>/dev/null | tr -d '\r')\&co
mkdir -p "$decoy" && touch "$decoy/Uninstall.exe"
wine "$installer" /S "/D=$(windows_path "$folder")" </dev/null >/dev/null 2>&1 || fail "the install into $folder ended with $?"
[ -z "$(lacks "$folder")" ] || fail "the install into $folder lacks $(lacks "$folder" | paste -sd ,)"
quiet_uninstall || fail "the quiet uninstall of $folder ended with $?"
# A setup waits for the turn that a clean-up after the uninstall holds.
wine "$installer" /S </dev/null >/dev/null 2>&1 || fail "the install after it ended with $?"
[ -f "$decoy/Uninstall.exe" ] || fail "the uninstall of $folder removed $decoy/Uninstall.exe"
[ "$(ls -A "$folder" 2>/dev/null)" = "" ] || [ "$(ls -A "$folder")" = Uninstall.exe ] ||
    fail "the uninstall of $folder left $(ls -A "$folder" | paste -sd ' ')"
rm -r "$decoy"
quiet_uninstall || fail "the last quiet uninstall ended with $?"
echo "PASS"
