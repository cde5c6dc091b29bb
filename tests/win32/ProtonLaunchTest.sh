#!/usr/bin/env bash
# Steam's launch option `kyoyu-block bridge NAME:LENGTH -- %command%` for a
# game under Proton, with stand-ins for Steam's programs: a proton that runs
# this machine's Wine in $STEAM_COMPAT_DATA_PATH/pfx, a prefix of its own
# with a wineserver of its own, and Steam's wrappers (reaper,
# steam-launch-wrapper, the Steam Linux Runtime's _v2-entry-point). The game
# is kyoyu-pattern-program.exe, which opens its block by name and fails when
# no mapping is there: served, it was served by a bridge in its own prefix.
# In Wine's default mode a Linux reader that maps /dev/shm/NAME itself
# (MappingReader.py) sees the game's bytes and their changes; with
# KYOYU_WINE_SHARE=0 the game is served on Wine's own objects and nothing
# reaches /dev/shm. The Linux kyoyu-block holds nothing meanwhile, ends
# with the game's status, and a request to stop it ends the game. In a 64-bit session, PACKAGED_KYOYU_BLOCK_EXE, the
# 32-bit build's, which the Debian package ships, serves the 64-bit game too.
# Run inside scripts/wine/session.sh.
#   ProtonLaunchTest.sh BUILD_DIR KYOYU_BLOCK_EXE PATTERN_PROGRAM_EXE LINUX_KYOYU_BLOCK [PACKAGED_KYOYU_BLOCK_EXE]
set -euo pipefail
wine_block=$2 pattern_program=$3 linux_block=$4 packaged_block=${5:-}
helpers=$(cd "$(dirname "$0")/../helpers" && pwd)
source "$(dirname "$0")/../../scripts/lib/session.bash"
begin_cleanup
compat="$work/compatdata/1234"
after_cleanup() {
    [ ! -d "$compat/pfx" ] || WINEPREFIX="$compat/pfx" wineserver -k 2>/dev/null || true
    rm -f /dev/shm/kyoyu_proton_$$_*
}
linux_file=true
[ "${KYOYU_WINE_SHARE:-}" != 0 ] || linux_file=false

# Steam's layout, a Proton folder's name with blanks included.
steam="$work/Steam"
mkdir -p "$steam/ubuntu12_32" "$steam/steamapps/common/SteamLinuxRuntime_sniper" \
    "$steam/steamapps/common/Proton 9.0 (Beta)"
reaper="$steam/ubuntu12_32/reaper" launch_wrapper="$steam/ubuntu12_32/steam-launch-wrapper"
entry_point="$steam/steamapps/common/SteamLinuxRuntime_sniper/_v2-entry-point"
proton="$steam/steamapps/common/Proton 9.0 (Beta)/proton"
for wrapper in "$reaper" "$launch_wrapper" "$entry_point"; do ln -s "$helpers/StandInSteamWrapper.sh" "$wrapper"; done
ln -s "$helpers/StandInProton.sh" "$proton"
export STEAM_COMPAT_DATA_PATH="$compat" KYOYU_BLOCK_EXE="$wine_block"

length=2048 seed=$((RANDOM % 200 + 1))
# A file's line, waited for while its process runs (the first start makes
# the game's prefix, which takes Wine a while).
said() {  # said FILE LINE PID
    local deadline=$((SECONDS + 120))
    until grep -qx "$2" "$1"; do
        kill -0 "$3" 2>/dev/null || fail "ended without '$2': $(cat "$1" "$1.err" 2>/dev/null)"
        [ $SECONDS -lt $deadline ] || fail "no '$2' in $1"
        sleep 0.05
    done
}

# The launch option through LAUNCH (Steam's command up to the game): the
# game is served by the Windows bridge in its prefix, under its wineserver,
# from the copy in its STEAM_COMPAT_DATA_PATH; Linux reads it in the
# default mode; the Linux bridge maps nothing and ends with the game's 0.
serves_the_game() {  # serves_the_game CASE LAUNCH...
    local name="kyoyu_proton_$$_$1" game="$work/$1.game" reader="$work/$1.reader" status=0 bridge windows
    shift
    mkfifo "$game.in" "$reader.in"
    "$linux_block" bridge "$name:$length" -- "$@" "$pattern_program" "$name" "$length" "$seed" \
        <"$game.in" >"$game" 2>"$game.err" &
    bridge=$!
    exec 3>"$game.in"
    said "$game" written "$bridge"
    windows=$(pgrep -n -f -- "kyoyu-block.exe bridge $name:$length -- ") || fail "no Windows bridge runs"
    grep -qF "$compat/kyoyu/kyoyu-block.exe" "/proc/$windows/maps" || fail "the bridge is not the game's copy"
    tr '\0' '\n' <"/proc/$windows/environ" | grep -qxF "WINEPREFIX=$compat/pfx" || fail "the bridge is not in the game's prefix"
    ! grep -qF "/dev/shm/$name" "/proc/$bridge/maps" || fail "the Linux bridge maps the block"
    ! find "/proc/$bridge/fd" -lname "/dev/shm/$name*" | grep -q . || fail "the Linux bridge holds the block open"
    if $linux_file; then
        python3 "$helpers/MappingReader.py" "$name" "$length" "$seed" <"$reader.in" >"$reader" 3>&- &
        local read_by=$!
        exec 4>"$reader.in"
        said "$reader" seen "$read_by"
        echo >&3
        said "$game" "changed 1" "$bridge"
        echo 1 >&4
        said "$reader" "seen 1" "$read_by"
        exec 4>&-
        wait "$read_by" || fail "the reader ended with $?"
    else
        [ ! -e "/dev/shm/$name" ] || fail "/dev/shm/$name on Wine's own objects"
        echo >&3
        said "$game" "changed 1" "$bridge"
    fi
    exec 3>&-
    wait "$bridge" || status=$?
    if [ "$status" != 0 ] || ! grep -qx intact "$game"; then fail "status $status: $(cat "$game" "$game.err")"; fi
}

# The same through the Windows bridge the Debian package ships.
packaged_serves_the_game() {
    KYOYU_BLOCK_EXE=$packaged_block
    serves_the_game "$@"
}

# A request to stop the Linux kyoyu-block (SIGTERM) goes on to the command,
# and so to the Windows bridge, which Wine ends at once with the game in its
# job: no game is left running in its prefix.
stop_request_ends_the_game() {
    local name="kyoyu_proton_$$_stop" game="$work/stop.game" status=0 bridge
    mkfifo "$game.in"
    "$linux_block" bridge "$name:$length" -- "$reaper" SteamLaunch AppId=1234 -- "$proton" waitforexitandrun \
        "$pattern_program" "$name" "$length" "$seed" <"$game.in" >"$game" 2>"$game.err" &
    bridge=$!
    exec 3>"$game.in"
    said "$game" written "$bridge"
    kill -TERM "$bridge"
    wait "$bridge" || status=$?
    exec 3>&-
    [ "$status" = 143 ] || fail "the launch ended with $status on SIGTERM"
    game_gone() { ! pgrep -f -- "kyoyu-pattern-program.exe $name $length " >/dev/null; }
    eventually game_gone || fail "the game outlived its launch"
    ! grep -qx intact "$game" || fail "the game ran on to its end"
}

# The game's own status comes back through Proton and both bridges.
passes_the_status_on() {
    local status=0
    "$linux_block" bridge "kyoyu_proton_$$_status:64" -- "$reaper" SteamLaunch AppId=1234 -- "$proton" run \
        cmd /c exit 5 </dev/null || status=$?
    [ "$status" = 5 ] || fail "the launch gave $status for the game's 5"
}

failed=()
case_() {  # case_ FUNCTION [CASE LAUNCH...]
    local label="$1${2:+ $2}"
    if (set -e; "$@"); then echo "ok: $label"; else echo "FAIL: $label" >&2; failed+=("$label"); fi
}
case_ serves_the_game alone "$proton" waitforexitandrun
case_ serves_the_game behind_steam "$reaper" SteamLaunch AppId=1234 -- "$launch_wrapper" -- \
    "$entry_point" --verb=waitforexitandrun -- "$proton" waitforexitandrun
case_ serves_the_game run_verb "$reaper" SteamLaunch AppId=1234 -- "$proton" run
[ -z "$packaged_block" ] || case_ packaged_serves_the_game packaged "$proton" waitforexitandrun
case_ stop_request_ends_the_game
case_ passes_the_status_on
if [ ${#failed[@]} -gt 0 ]; then
    printf 'failed: %s\n' "${failed[@]}" >&2
    exit 1
fi
