#!/usr/bin/env bash
# A Windows program's own block through `kyoyu-block bridge`, from both
# sides: the program (kyoyu-pattern-program.exe) opens the mapping by name,
# fills every byte with a pattern and, once its stdin closes, checks that
# every byte is still its own. Bridges of either side start first, join,
# are killed, and leave first while the program maps the block; Linux
# copies read it. Not one byte may change but the counter's last four
# bytes, and those only by a counting copy that was killed. In Wine's
# default mode the block is the Linux file /dev/shm/NAME, also compared byte
# for byte, and a second prefix reads it too; with KYOYU_WINE_SHARE=0 it is
# Wine's own mapping, which Linux cannot see. Linux watches follow the
# program's changes, and a SIGTERM of a bridge ends its PROGRAM too. Let go
# by its bridges, the Linux file stays with the program's bytes, and a
# Linux reader that mapped it once sees the next session's bytes in it.
# A Linux bridge serves a launcher's game to its end, and ends it when it is
# killed. A stand-in game (kyoyu-stand-in-game.exe, which writes every byte
# round after round) is served through a launcher that ends at once, by a
# bridge started again after a kill -9, and under each namespace prefix; one
# started before any bridge is refused. Linux readers map /dev/shm/NAME
# themselves. Each case is a function in the table at the end; every case
# runs, and all that failed are listed. Run inside scripts/wine/session.sh.
#   BridgeTest.sh WINE_RUN BUILD_DIR KYOYU_BLOCK_EXE PATTERN_PROGRAM_EXE LINUX_KYOYU_BLOCK GAME_EXE LAUNCHER_EXE
# Each case is a subshell of its own: what it sets stays there, by design.
# shellcheck disable=SC2030,SC2031
set -euo pipefail
run=("$1" "$2")
wine_block=$3 pattern_program=$4 linux_block=$5 game=$6 launcher=$7
source "$(dirname "$0")/../../scripts/lib/session.bash"
begin_cleanup
# The second prefix's wineserver, if a case made one (second_prefix).
after_cleanup() {
    [ ! -d "$work/second" ] || WINEPREFIX="$work/second" wineserver -k 2>/dev/null || true
    rm -rf /dev/shm/kyoyu_bridge_$$_*
}
linux_file=true
[ "${KYOYU_WINE_SHARE:-}" != 0 ] || linux_file=false

# The block of a case: one length with an aligned counter, one without.
name="" length=0
seed=$((RANDOM % 251 + 1))
# The counter's bytes of the pattern read as a number from 1 to 2^31 - 2, so
# that a counting copy's attach is one in range.
use() {
    name="kyoyu_bridge_$$_$1" length=$2
    local high=$((((length - 1) * 7 + seed) & 255))
    if [ "$high" = 0 ] || [ "$high" -ge 126 ]; then seed=$((seed + 257 - high)); fi
}
wk() { "${run[@]}" "$wine_block" "$@"; }
lk() { "$linux_block" "$@"; }

# --- Processes ------------------------------------------------------------
# A process whose stdin stays open (a FIFO this shell holds) until close_in
# N, or a kill; its output lands in $work/out.N.
declare -A stdin_fd pid_of
start() {  # start N PROGRAM [ARG...]
    local n=$1 fd
    shift
    mkfifo "$work/in.$case_id.$n"
    (
        for fd in "${stdin_fd[@]}"; do exec {fd}>&-; done
        exec "$@"
    ) <"$work/in.$case_id.$n" >"$work/out.$case_id.$n" 2>"$work/err.$case_id.$n" &
    pid_of[$n]=$!
    exec {fd}>"$work/in.$case_id.$n"
    stdin_fd[$n]=$fd
}
out() { cat "$work/out.$case_id.$1"; }
said() { grep -qx "$2" "$work/out.$case_id.$1"; }
# Waits for process N to print the line WANTED.
line() {
    for _ in $(seq 600); do
        said "$1" "$2" && return 0
        kill -0 "${pid_of[$1]}" 2>/dev/null || fail "process $1 ended without '$2': $(out "$1") $(cat "$work/err.$case_id.$1")"
        sleep 0.05
    done
    fail "process $1 did not say '$2'"
}
# Closes process N's stdin and waits for it: its status in $status.
close_in() {
    local fd=${stdin_fd[$1]}
    exec {fd}>&-
    unset "stdin_fd[$1]"
    status=0
    wait "${pid_of[$1]}" || status=$?
    unset "pid_of[$1]"
}
kill9() {
    kill -9 "${pid_of[$1]}"
    wait "${pid_of[$1]}" 2>/dev/null || true
    unset "pid_of[$1]"
}
end_started() {
    local n
    for n in "${!pid_of[@]}"; do kill -9 "${pid_of[$n]}" 2>/dev/null || true; done
    wait 2>/dev/null || true
    lk discard "$name:$length" >/dev/null 2>&1 || true
}

# --- What is checked ---------------------------------------------------------
pattern() { perl -e 'print map { chr(($_ * 7 + $ARGV[1]) & 255) } 0 .. $ARGV[0] - 1' "$length" "$seed"; }
# The Linux file holds the program's bytes, the first COUNT of them (all
# unless given).
linux_sees_pattern() {
    $linux_file || return 0
    cmp -n "${1:-$length}" <(pattern) "/dev/shm/$name" || fail "/dev/shm/$name is not the program's bytes"
    [ "$(stat -c %s "/dev/shm/$name")" = "$length" ] || fail "/dev/shm/$name is $(stat -c %s "/dev/shm/$name") bytes"
}
# The program, process N, still finds every byte its own.
program_intact() {
    close_in "$1"
    [ "$status" = 0 ] && said "$1" intact || fail "the program: $(out "$1") (status $status)"
}
# Let go by every bridge, the Linux file stays for its readers, with the
# program's bytes, and the looks say that nobody holds it.
unheld() {
    $linux_file || return 0
    linux_sees_pattern
    nobody_holds
}

# Nobody holds the Linux file, which stays (a bridged block's does).
nobody_holds() {
    local said
    said=$(lk peek "$name:$length" 2>&1 >/dev/null) || true
    [ "$said" = "kyoyu-block: cannot peek at $name: nobody holds /dev/shm/$name now" ] || fail "peek: $said"
}

# A Linux reader of the stand-in game's block, as a dashboard maps it: it
# takes samples whose sequence number is even and the same before and after
# (see StandInGame_win.cpp) until it has seen ROUNDS rounds of the game go by,
# each byte exact; status 1 for a byte that is not the round's, 2 when the
# rounds stopped (30 s without one).
game_rounds_seen() {  # game_rounds_seen ROUNDS
    $linux_file || return 0
    python3 - "/dev/shm/$name" "$length" "$1" <<'PYTHON' || fail "the Linux reader: status $?"
import mmap, struct, sys, time
path, length, wanted = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
with open(path, "rb") as file:
    block = mmap.mmap(file.fileno(), length, prot=mmap.PROT_READ)
base = bytes((i * 7) & 255 for i in range(length))[4:]
seen, last, until = 0, None, time.monotonic() + 30
while seen < wanted:
    if time.monotonic() > until:
        sys.exit(2)
    before = struct.unpack("<I", block[0:4])[0]
    body = block[4:length]
    if before == 0 or before % 2 or struct.unpack("<I", block[0:4])[0] != before:
        continue
    round_ = before // 2
    if body != base.translate(bytes((x + round_) & 255 for x in range(256))):
        print(f"round {round_} is not the game's bytes", file=sys.stderr)
        sys.exit(1)
    if round_ != last:
        seen, last, until = seen + 1, round_, time.monotonic() + 30
PYTHON
}
# No process of the Windows program EXE runs for this case's block: its own
# command line, not a bridge's that names it.
no_process_of() { ! pgrep -f -- "^[^ ]*$1 .*$name" >/dev/null; }
# The game, process N, found every byte its own to the end.
game_intact() {
    close_in "$1"
    [ "$status" = "${2:-0}" ] && said "$1" intact || fail "the game: $(out "$1") (status $status)"
}

failed=()
case_() {  # case_ FUNCTION LENGTH
    local label="$1 ($2 bytes)" status
    set +e
    (
        set -e
        case_id=$BASHPID
        trap end_started EXIT
        use "$1_$2" "$2"
        "$1"
    )
    status=$?
    set -e
    if [ "$status" = 0 ]; then echo "ok: $label"; else echo "FAIL: $label" >&2; failed+=("$label"); fi
}

# --- The cases ------------------------------------------------------------

# A Wine bridge first; Linux bridges, Wine bridges and copies that count and
# end come and go, killed too; the first bridge leaves while the program
# still maps the block.
wine_bridge_first() {
    start 1 "${run[@]}" "$wine_block" bridge "$name:$length"
    line 1 ready
    start 2 "${run[@]}" "$pattern_program" "$name" "$length" "$seed"
    line 2 written
    linux_sees_pattern
    if $linux_file; then
        # Counting copies that end count themselves out again.
        lk --name "$name" --size $((length - 4)) count >/dev/null
        lk --name "$name" --size $((length - 4)) read >/dev/null
        linux_sees_pattern
        start 3 "$linux_block" bridge "$name:$length"
        line 3 ready
        kill9 3
    fi
    start 4 "${run[@]}" "$wine_block" bridge "$name:$length"
    line 4 ready
    kill9 4
    wk --name "$name" --size $((length - 4)) count >/dev/null
    linux_sees_pattern
    close_in 1
    [ "$status" = 0 ] || fail "the bridge ended with $status: $(cat "$work/err.$case_id.1")"
    program_intact 2
    unheld
}

# A Linux bridge first, which a Wine bridge joins (only a Wine holder shows
# the block to Windows programs); both are killed, the Linux one last, and
# the block's bytes stay the program's, also when a bridge starts again.
linux_bridge_first() {
    $linux_file || return 0
    start 1 "$linux_block" bridge "$name:$length"
    line 1 ready
    start 3 "${run[@]}" "$wine_block" bridge "$name:$length"
    line 3 ready
    start 2 "${run[@]}" "$pattern_program" "$name" "$length" "$seed"
    line 2 written
    kill9 3
    linux_sees_pattern
    kill9 1
    linux_sees_pattern
    # Started again, a bridge keeps the stale block's bytes.
    start 4 "$linux_block" bridge "$name:$length"
    line 4 ready
    linux_sees_pattern
    close_in 4
    program_intact 2
    unheld
}

# A counting copy killed: only the counter, the last four bytes, is off.
killed_counting_copy() {
    start 1 "${run[@]}" "$wine_block" bridge "$name:$length"
    line 1 ready
    start 2 "${run[@]}" "$pattern_program" "$name" "$length" "$seed"
    line 2 written
    if $linux_file; then
        start 3 "$linux_block" --name "$name" --size $((length - 4)) hold
    else
        start 3 "${run[@]}" "$wine_block" --name "$name" --size $((length - 4)) hold
    fi
    line 3 '.*'
    kill9 3
    linux_sees_pattern $((length - 4))
    close_in 2
    [ "$status" = 3 ] && said 2 "byte $((length - 4)) changed" || fail "the program: $(out 2) (status $status)"
}

# The program started by the bridge, under a Local\ name, which Linux reads
# under the bare name; it ends with the program's status.
program_started_by_bridge() {
    start 1 "${run[@]}" "$wine_block" bridge "Local\\$name:$length" -- "$pattern_program" "Local\\$name" "$length" "$seed"
    line 1 written
    linux_sees_pattern
    if $linux_file; then
        [ "$(lk --name "$name" --size $((length - 4)) dump | wc -l)" = $(((length + 15) / 16)) ] || fail "dump"
    fi
    program_intact 1
    unheld
    status=0
    wk bridge "$name:$length" -- cmd /c exit 5 || status=$?
    [ "$status" = 5 ] || fail "the bridge gave $status for a program's 5"
}

# A live block of another length is refused, in the holders' words; the
# program's bytes stay.
another_length_is_refused() {
    start 1 "${run[@]}" "$wine_block" bridge "$name:$length"
    line 1 ready
    start 2 "${run[@]}" "$pattern_program" "$name" "$length" "$seed"
    line 2 written
    local other=$((length + 8192)) said
    status=0
    said=$(wk bridge "$name:$other" 2>&1 >/dev/null) || status=$?
    [ "$status" = 1 ] || fail "another length: status $status"
    case $said in
        "kyoyu-block: cannot bridge $name: "*) ;;
        *) fail "another length: $said" ;;
    esac
    if $linux_file; then
        status=0
        lk bridge "$name:$other" 2>/dev/null || status=$?
        [ "$status" = 1 ] || fail "another length from Linux: status $status"
    fi
    linux_sees_pattern
    close_in 1
    program_intact 2
}

# A second Wine prefix, with a wineserver of its own, holds and reads the
# same Linux file: a bridge there joins, and its dump is Linux's.
second_prefix() {
    $linux_file || return 0
    start 1 "${run[@]}" "$wine_block" bridge "$name:$length"
    line 1 ready
    start 2 "${run[@]}" "$pattern_program" "$name" "$length" "$seed"
    line 2 written
    start 3 env WINEPREFIX="$work/second" wine "$wine_block" bridge "$name:$length"
    line 3 ready
    local theirs ours
    theirs=$(WINEPREFIX="$work/second" wine "$wine_block" --name "$name" --size $((length - 4)) dump)
    ours=$(lk --name "$name" --size $((length - 4)) dump)
    [ "$theirs" = "$ours" ] || fail "the second prefix dumps other bytes"
    close_in 1
    kill9 3
    linux_sees_pattern
    program_intact 2
}

# A stop request (SIGTERM) ends a Wine bridge at once, as Wine runs none of
# its code for it: its PROGRAM ends with it, not left mapping a block that
# nothing holds. The block's bytes stay the program's, and a bridge started
# again serves them as they are.
stop_request_ends_program() {
    start 1 "${run[@]}" "$wine_block" bridge "$name:$length" -- "$pattern_program" "$name" "$length" "$seed"
    line 1 written
    kill -TERM "${pid_of[1]}"
    status=0
    wait "${pid_of[1]}" 2>/dev/null || status=$?
    unset "pid_of[1]"
    [ "$status" = 143 ] || fail "the bridge ended with $status on SIGTERM"
    program_gone() { ! pgrep -f -- "kyoyu-pattern-program.exe $name $length " >/dev/null; }
    eventually program_gone || fail "the program outlived its bridge"
    ! said 1 intact || fail "the program ran on to its end"
    linux_sees_pattern
    if $linux_file; then
        start 2 "$linux_block" bridge "$name:$length"
        line 2 ready
        linux_sees_pattern
        close_in 2
        unheld
    fi
}

# Linux watches follow the program's bytes through a Wine bridge: the
# counter and text (LC_ALL=C, so that each byte shows as it is), and with
# --length the program's every change, each once and in order.
linux_watch_follows_program() {
    $linux_file || return 0
    start 1 "${run[@]}" "$wine_block" bridge "$name:$length"
    line 1 ready
    start 2 "${run[@]}" "$pattern_program" "$name" "$length" "$seed"
    line 2 written
    start 3 env LC_ALL=C "$linux_block" --name "$name" --size $((length - 4)) watch --interval 0.01
    start 4 "$linux_block" --name "$name" watch --length "$length" --interval 0.01
    # The counter: the pattern's last four bytes, little-endian.
    local counter k expected
    counter=$(perl -e 'my $c = 0; $c += ((($ARGV[0] - 4 + $_) * 7 + $ARGV[1]) & 255) << (8 * $_) for 0 .. 3; print $c' \
        "$length" "$seed")
    # The session's locale would collate lines that differ only in a byte
    # that is no character as equal.
    states() { LC_ALL=C sed -E 's/^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}Z //' "$work/out.$case_id.$1"; }
    lines_are() { [ "$(states "$1" | wc -l)" = "$2" ]; }
    eventually lines_are 3 1 || fail "no first line: $(out 3)"
    eventually lines_are 4 1 || fail "no first line of --length: $(out 4)"
    states 4 | grep -q "^length=$length changed=" || fail "--length's first line: $(out 4)"
    expected=$(states 4)
    for k in 1 2 3 4 5; do
        echo >&"${stdin_fd[2]}"
        line 2 "changed $k"
        expected+=$'\n'"length=$length changed=00000000:$(printf %02x $(((seed + k) & 255)))"
        eventually lines_are 4 $((k + 1)) || fail "--length missed change $k: $(out 4)"
        eventually lines_are 3 $((k + 1)) || fail "watch missed change $k: $(out 3)"
    done
    [ "$(states 4)" = "$expected" ] || fail "--length saw other changes: $(out 4)"
    [ "$(states 3 | LC_ALL=C grep -c "^counter=$counter text=\"")" = 6 ] || fail "watch saw another counter: $(out 3)"
    [ "$(states 3 | LC_ALL=C sort -u | wc -l)" = 6 ] || fail "watch printed a state twice: $(out 3)"
    for k in 3 4; do
        kill -INT "${pid_of[$k]}"
        status=0
        wait "${pid_of[$k]}" || status=$?
        unset "pid_of[$k]"
        [ "$status" = 0 ] || fail "watch $k ended with $status"
    done
    close_in 1
    program_intact 2
}

# Through a launcher that ends at once, the bridge serves the game for its
# whole run, and ends with the launcher's status once the game has ended.
game_through_launcher() {
    start 1 "${run[@]}" "$wine_block" bridge "$name:$length" -- "$launcher" "$game" "Local\\$name" "$length"
    line 1 launched
    line 1 "running joined"
    eventually no_process_of 'kyoyu-stand-in-launcher\.exe' || fail "the launcher did not end"
    game_rounds_seen 20
    kill -0 "${pid_of[1]}" 2>/dev/null || fail "the bridge ended with the launcher"
    ! $linux_file || [ -e "/dev/shm/$name" ] || fail "/dev/shm/$name went with the launcher"
    game_intact 1 4
    ! $linux_file || nobody_holds
}

# A stop request (SIGTERM) still ends the bridge at once, and with it the
# game that the launcher left in its job.
stop_request_ends_launched_game() {
    start 1 "${run[@]}" "$wine_block" bridge "$name:$length" -- "$launcher" "$game" "Local\\$name" "$length"
    line 1 "running joined"
    eventually no_process_of 'kyoyu-stand-in-launcher\.exe' || fail "the launcher did not end"
    ! no_process_of 'kyoyu-stand-in-game\.exe' || fail "the game's process cannot be told by its command line"
    kill -TERM "${pid_of[1]}"
    status=0
    wait "${pid_of[1]}" 2>/dev/null || status=$?
    unset "pid_of[1]"
    [ "$status" = 143 ] || fail "the bridge ended with $status on SIGTERM"
    eventually no_process_of 'kyoyu-stand-in-game\.exe' || fail "the game outlived its bridge"
    ! said 1 intact || fail "the game ran on to its end"
}

# A PROGRAM killed with -9 gives its Wine bridge status 0: Wine hands a
# Windows parent 0 for it, as the manual page says.
killed_program_gives_zero() {
    start 1 "${run[@]}" "$wine_block" bridge "$name:$length" -- "$game" "Local\\$name" "$length"
    line 1 "running joined"
    pkill -9 -f -- "^[^ ]*kyoyu-stand-in-game\.exe .*$name"
    close_in 1
    [ "$status" = 0 ] || fail "the bridge gave $status for a killed program"
}

# A bridge killed with -9 while the game runs, and started again (two at the
# same moment), takes the game's block back: no word of a Windows program's
# block, and the game's rounds go on reaching Linux.
bridge_restarted_under_game() {
    start 1 "${run[@]}" "$wine_block" bridge "$name:$length"
    line 1 ready
    start 2 "${run[@]}" "$game" "Local\\$name" "$length"
    line 2 "running joined"
    kill9 1
    start 3 "${run[@]}" "$wine_block" bridge "$name:$length"
    start 4 "${run[@]}" "$wine_block" bridge "$name:$length"
    local n
    for n in 3 4; do
        line $n ready
        [ ! -s "$work/err.$case_id.$n" ] || fail "a bridge started again said: $(cat "$work/err.$case_id.$n")"
    done
    close_in 4
    [ "$status" = 0 ] || fail "the second bridge ended with $status"
    game_rounds_seen 20
    if $linux_file; then
        status=0
        lk --name "$name" --size $((length - 4)) discard >/dev/null 2>&1 || status=$?
        [ "$status" = 1 ] || fail "the bridge started again holds nothing: discard gave $status"
    fi
    close_in 3
    [ "$status" = 0 ] || fail "the bridge ended with $status"
    game_intact 2
}

# A game that made its block before any bridge: the bridge cannot show it to
# Linux, and says so in one line, status 1, with no "ready" and no PROGRAM
# started. Only the Linux block tells a Windows program's block from ours.
game_before_bridge() {
    $linux_file || return 0
    start 1 "${run[@]}" "$game" "Local\\$name" "$length"
    line 1 "running made"
    local said form
    for form in bare program; do
        local command=(bridge "$name:$length")
        [ "$form" = bare ] || command+=(-- cmd /c echo started)
        status=0
        said=$(wk "${command[@]}" 2>"$work/err.$case_id.refused") || status=$?
        [ "$status" = 1 ] || fail "$form: status $status"
        [ -z "$said" ] || fail "$form: printed '$said'"
        [ "$(wc -l <"$work/err.$case_id.refused")" = 1 ] &&
            grep -q "^kyoyu-block: cannot bridge $name: a Windows program made it first.*close that program and start it through the bridge" \
                "$work/err.$case_id.refused" || fail "$form: said $(cat "$work/err.$case_id.refused")"
    done
    game_intact 1
}

# A bridge under any namespace prefix, in any case, or none, serves a game
# that opens "Local\NAME"; Wine's own objects take the session's prefix in
# any case too (a bare name is the session's).
prefixes_serve_local_game() {
    local prefix prefixes=('LOCAL\' 'Global\' 'gLoBaL\' '')
    $linux_file || prefixes=('LOCAL\' '')
    local n=0
    for prefix in "${prefixes[@]}"; do
        start $((n + 1)) "${run[@]}" "$wine_block" bridge "$prefix$name:$length"
        line $((n + 1)) ready
        start $((n + 2)) "${run[@]}" "$game" "Local\\$name" "$length"
        line $((n + 2)) "running joined"
        game_rounds_seen 5
        game_intact $((n + 2))
        close_in $((n + 1))
        [ "$status" = 0 ] || fail "$prefix: the bridge ended with $status"
        ! $linux_file || nobody_holds
        n=$((n + 2))
    done
}

# A Linux reader (python3's mmap, as a dashboard maps a game's telemetry)
# maps the file once, during the first session, and sees each session's
# bytes in turn without opening it again: one through a Wine bridge, the
# next through a Linux bridge whose PROGRAM is that Wine bridge.
reader_stays_across_sessions() {
    $linux_file || return 0
    start 1 "${run[@]}" "$wine_block" bridge "$name:$length" -- "$pattern_program" "$name" "$length" "$seed"
    line 1 written
    start 3 python3 -c '
import hashlib, mmap, os, sys
fd = os.open(sys.argv[1], os.O_RDONLY)
view = mmap.mmap(fd, 0, prot=mmap.PROT_READ)
os.close(fd)
print("mapped", os.stat(sys.argv[1]).st_ino, flush=True)
for _ in sys.stdin:
    print(hashlib.sha256(view).hexdigest(), flush=True)
' "/dev/shm/$name"
    line 3 'mapped .*'
    # look: the reader's digest of its view, in $seen.
    local asked=0 seen
    look() {
        asked=$((asked + 1))
        echo >&"${stdin_fd[3]}"
        for _ in $(seq 600); do
            if [ "$(out 3 | wc -l)" -gt "$asked" ]; then
                seen=$(out 3 | tail -n 1)
                return 0
            fi
            sleep 0.05
        done
        fail "the reader did not answer"
    }
    local sessions=("$seed" $((seed + 1))) session=1
    for seed in "${sessions[@]}"; do
        if [ "$session" = 2 ]; then
            start 2 "$linux_block" bridge "$name:$length" -- "${run[@]}" "$wine_block" bridge "$name:$length" -- \
                "$pattern_program" "$name" "$length" "$seed"
            line 2 written
        fi
        look
        [ "$seen" = "$(pattern | sha256sum | cut -d' ' -f1)" ] || fail "session $session: the reader sees other bytes"
        program_intact "$session"
        unheld
        look
        [ "$seen" = "$(pattern | sha256sum | cut -d' ' -f1)" ] || fail "session $session: the bytes went with the bridge"
        session=2
    done
    [ "$(out 3 | head -n 1)" = "mapped $(stat -c %i "/dev/shm/$name")" ] || fail "another file: $(out 3 | head -n 1)"
}

# A Linux bridge whose PROGRAM is a launcher: a shell that starts the Wine
# bridge and its game in the background and exits at once with 4. The
# Linux bridge serves until the game has ended, and then gives the
# launcher's status.
linux_bridge_through_a_launcher() {
    # The game reads the bridge's stdin through 3: a background job's stdin
    # would be /dev/null.
    start 1 "$linux_block" bridge "$name:$length" -- sh -c 'exec 3<&0; "$@" <&3 & echo launched $$; exit 4' \
        launcher "${run[@]}" "$wine_block" bridge "$name:$length" -- "$pattern_program" "$name" "$length" "$seed"
    line 1 'launched .*'
    line 1 written
    local launcher
    launcher=$(out 1 | sed -n 's/^launched //p')
    launcher_gone() { [ ! -e "/proc/$launcher" ]; }
    eventually launcher_gone || fail "the launcher did not end"
    lk peek "$name:$length" >/dev/null || fail "the Linux bridge let go with the launcher"
    linux_sees_pattern
    close_in 1
    [ "$status" = 4 ] && said 1 intact || fail "the Linux bridge: $(out 1) (status $status)"
    unheld
}

# A Linux bridge killed with -9 ends its PROGRAM, here the Wine bridge and
# the game under it, instead of leaving them to run on.
linux_bridge_killed_ends_its_program() {
    start 1 "$linux_block" bridge "$name:$length" -- "${run[@]}" "$wine_block" bridge "$name:$length" -- \
        "$pattern_program" "$name" "$length" "$seed"
    line 1 written
    kill9 1
    program_gone() { ! pgrep -f -- "kyoyu-pattern-program.exe $name $length " >/dev/null; }
    eventually program_gone || fail "the program outlived its Linux bridge"
    ! said 1 intact || fail "the program ran on to its end"
    linux_sees_pattern
}

for length_ in 2048 4093; do
    for case_name in wine_bridge_first linux_bridge_first killed_counting_copy program_started_by_bridge \
        another_length_is_refused stop_request_ends_program linux_watch_follows_program game_through_launcher \
        stop_request_ends_launched_game killed_program_gives_zero bridge_restarted_under_game game_before_bridge \
        prefixes_serve_local_game reader_stays_across_sessions linux_bridge_through_a_launcher \
        linux_bridge_killed_ends_its_program; do
        case_ "$case_name" "$length_"
    done
done
case_ second_prefix 2048
if [ ${#failed[@]} -gt 0 ]; then
    printf 'failed: %s\n' "${failed[@]}" >&2
    exit 1
fi
