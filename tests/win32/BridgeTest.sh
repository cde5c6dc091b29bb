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
# program's changes, and a SIGTERM of a bridge ends its PROGRAM too. Each case is a function in the table at the end; every case
# runs, and all that failed are listed. Run inside scripts/wine/session.sh.
#   BridgeTest.sh WINE_RUN BUILD_DIR KYOYU_BLOCK_EXE PATTERN_PROGRAM_EXE LINUX_KYOYU_BLOCK
# Each case is a subshell of its own: what it sets stays there, by design.
# shellcheck disable=SC2030,SC2031
set -euo pipefail
run=("$1" "$2")
wine_block=$3 pattern_program=$4 linux_block=$5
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
    lk --name "$name" --size $((length - 4)) discard >/dev/null 2>&1 || true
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
gone() {
    for _ in $(seq 40); do
        [ -e "/dev/shm/$name" ] || return 0
        sleep 0.05
    done
    fail "/dev/shm/$name is left behind"
}

failed=()
# Names each case's files; counted here, as a pid would wrap within a run.
case_id=0
case_() {  # case_ FUNCTION LENGTH
    local label="$1 ($2 bytes)" status
    case_id=$((case_id + 1))
    set +e
    (
        set -e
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
    ! $linux_file || gone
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
    gone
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
    ! $linux_file || gone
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
        gone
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

for length_ in 2048 4093; do
    for case_name in wine_bridge_first linux_bridge_first killed_counting_copy program_started_by_bridge \
        another_length_is_refused stop_request_ends_program linux_watch_follows_program; do
        case_ "$case_name" "$length_"
    done
done
case_ second_prefix 2048
if [ ${#failed[@]} -gt 0 ]; then
    printf 'failed: %s\n' "${failed[@]}" >&2
    exit 1
fi
