#!/usr/bin/env bash
# One block for the Linux copies, the Wine copies and Windows programs under
# Wine, in Wine's default mode (the Linux block): what it puts under the
# name, cuts, links and counts the pages of is /dev/shm's file, which a Wine
# copy with KYOYU_WINE_SHARE=0 never opens (one case shows that it keeps
# apart); the cases that hold in both modes are in the suites' shared tables
# (tests/common/).
#
# The table: each row puts something under the name (other programs'
# objects, holders of either side, stopped and killed ones), runs one
# command, and says what it must end with, print, and leave. Every row runs
# twice, with the Linux kyoyu-block and with kyoyu-block.exe under Wine,
# each time on a fresh name: the same status, output and message word for
# word from both sides (the Wine copy's standard error ends its lines in
# CR LF, as a Windows program's does; nothing else of it is changed).
#
# Then what is not one command: arrival numbers in order across the sides
# while holders leave, a Windows program that knows only the mapping's name,
# no torn text between the sides, a Windows-only mapping made first (named
# by every command), watch across the sides, KYOYU_WINE_SHARE=0, Wine's
# standard error with its fixme lines shown,
# copies of both sides starting together on a stale block, peeks and
# dumps of either side racing the other side's last holder, a dump that
# nobody reads beside a writer, and from each side the pages a read takes, a
# full /dev/shm, dump | head -1 of 1 GiB and a cut and a regrow. Nothing may be
# left in /dev/shm. Every case runs, and all that failed are listed at the
# end. Run inside scripts/wine/session.sh.
#   LinuxSharingTest.sh WINE_RUN BUILD_DIR LINUX_KYOYU_BLOCK KYOYU_BLOCK_EXE
#       MAPPING_PEER_EXE TEXT_LOCK_HOLDER_EXE BLOCK_CHURNER_EXE
#       LINUX_GATE_HOLDER
# Each case is a subshell of its own: what it sets stays there, by design.
# shellcheck disable=SC2030,SC2031
set -euo pipefail
# Both sides' messages in English, as the table has them (under Wine, the
# interface language follows LC_MESSAGES too).
export LC_MESSAGES=C
run=("$1" "$2")
linux_block=$3 wine_block=$4 peer=$5 lock_holder=$6 churner=$7 gate_holder=$8
work=$(mktemp -d)
cleanup() {
    rm -rf "$work"
    rm -rf /dev/shm/kyoyu_share_$$_*
}
trap cleanup EXIT
source "$(dirname "$0")/../../scripts/lib/session.bash"

name=""
use() { name="kyoyu_share_$$_$1"; }
lk() { "$linux_block" --name "$name" "$@"; }
wk() { "${run[@]}" "$wine_block" --name "$name" "$@"; }
# The program of a side, as words.
program_of() {
    if [ "$1" = linux ]; then program=("$linux_block"); else program=("${run[@]}" "$wine_block"); fi
}
# A command's output byte for byte, LF line ends included: the "." keeps
# them from being cut off by $(...).
exact() { "$@"; echo .; }
expect() {  # expect WHAT WANTED COMMAND...
    local what=$1 wanted=$2 got
    shift 2
    got=$(exact "$@") || true
    [ "$got" = "$wanted." ] || fail "$what: got $(printf %s "$got" | od -c | head -3)"
}
status_of() { local status=0; "$@" >/dev/null 2>&1 || status=$?; echo "$status"; }

# --- Processes ------------------------------------------------------------
# A process whose stdin stays open (a FIFO that this shell holds) until stop
# N closes it, or a kill; its output lands in $work/out.N. $started is its
# N. wine-run.sh and wine exec one another, so the pid of a Windows program
# is its Linux process itself. Each case runs in a subshell of its own, and
# the processes it started end with it.
count=0
started=0
declare -A stdin_fd pid_of
launch() {  # launch PROGRAM [ARG...] (a program, not a function: its pid is kept)
    count=$((count + 1))
    local n=$count fd
    mkfifo "$work/stdin.$case_id.$n"
    # Without the other processes' stdin, or they would keep it open.
    (
        for fd in "${stdin_fd[@]}"; do exec {fd}>&-; done
        exec "$@"
    ) <"$work/stdin.$case_id.$n" >"$work/out.$case_id.$n" 2>"$work/err.$case_id.$n" &
    pid_of[$n]=$!
    exec {fd}>"$work/stdin.$case_id.$n"
    stdin_fd[$n]=$fd
    started=$n
}
# Polls until the command succeeds, for at most 30 s.
soon() {
    local i
    for i in $(seq 600); do
        "$@" && return 0
        sleep 0.05
    done
    return 1
}
# Waits for process N's first line.
first_line() {
    for _ in $(seq 600); do
        [ -s "$work/out.$case_id.$1" ] && return 0
        kill -0 "${pid_of[$1]}" 2>/dev/null || fail "process $1 ended: $(cat "$work/err.$case_id.$1")"
        sleep 0.05
    done
    fail "process $1 did not start"
}
start() { launch "$@"; first_line "$started"; }
out() { cat "$work/out.$case_id.$1"; }
stop() {
    local fd=${stdin_fd[$1]}
    kill -CONT "${pid_of[$1]}" 2>/dev/null || true
    exec {fd}>&-
    unset "stdin_fd[$1]"
    wait "${pid_of[$1]}" 2>/dev/null || true
    unset "pid_of[$1]"
}
kill9() {
    kill -9 "${pid_of[$1]}"
    wait "${pid_of[$1]}" 2>/dev/null || true
    unset "pid_of[$1]"
}
end_started() {
    local n
    for n in "${!pid_of[@]}"; do kill -CONT "${pid_of[$n]}" 2>/dev/null || true; kill -9 "${pid_of[$n]}" 2>/dev/null || true; done
    wait 2>/dev/null || true
}
# The wineserver removes a name that a Wine process deleted as it closes
# that process's handles, just after the process has ended.
gone() {
    for _ in $(seq 40); do
        [ -e "/dev/shm/$name" ] || [ -L "/dev/shm/$name" ] || return 0
        sleep 0.05
    done
    fail "/dev/shm/$name is left behind"
}
# holder SIDE ARRIVAL [OPTION...]: a hold of that side, which must arrive as
# ARRIVAL, of the name $given or else $name.
holder() {
    local side=$1 arrival=$2
    shift 2
    program_of "$side"
    start "${program[@]}" --name "${given:-$name}" "$@" hold
    [ "$(out "$started")" = "$arrival" ] || fail "a $side holder arrived as $(out "$started"), not $arrival"
}

failed=()
# Names each case's files; counted here, as a pid would wrap within a run.
case_id=0
# case_ LABEL FUNCTION [ARG...]: runs one case in a subshell, with errexit
# (which a tested subshell would lose); a failure is noted and the next
# case runs.
case_() {
    local label=$1 status
    shift
    case_id=$((case_id + 1))
    set +e
    (
        set -e
        trap end_started EXIT
        "$@"
    )
    status=$?
    set -e
    if [ "$status" = 0 ]; then
        echo "ok: $label"
    else
        echo "FAIL: $label" >&2
        failed+=("$label")
    fi
}

# --- What is put under the name -------------------------------------------
# put_OBJECT SIDE (the side that runs the row's command) makes it under
# /dev/shm/$name. Holders are processes of the subshell; what is made by
# hand is removed after the row (made=hand).

# A user's notes: a 0600 file of ours outside /dev/shm, of a block's length.
put_link_to_notes() {
    made=hand
    printf 'my notes, line %d\n' $(seq 60) >"$work/notes.$case_id"
    truncate -s 1028 "$work/notes.$case_id"
    chmod 600 "$work/notes.$case_id"
    linked=$work/notes.$case_id
    ln -s "$linked" "/dev/shm/$name"
}
put_link_to_empty_file() {
    made=hand
    : >"$work/empty.$case_id"
    chmod 600 "$work/empty.$case_id"
    linked=$work/empty.$case_id
    ln -s "$linked" "/dev/shm/$name"
}
put_dangling_link() { made=hand; linked=$work/nothing.$case_id; ln -s "$linked" "/dev/shm/$name"; }
put_fifo() { made=hand; mkfifo -m 600 "/dev/shm/$name"; }
# A FIFO behind a link, with a reader waiting in its open: a copy that
# opened what the link leads to would let the reader go.
put_link_to_fifo_with_reader() {
    made=hand
    linked=$work/fifo.$case_id
    mkfifo -m 600 "$linked"
    launch cat "$linked"
    fifo_reader=$started
    local pid=${pid_of[$fifo_reader]}
    # Asleep once it is cat, whose first and only wait is that open.
    soon eval '[ "$(readlink "/proc/'"$pid"'/exe")" = "$(command -v cat)" ] && [ "$(cut -d" " -f3 "/proc/'"$pid"'/stat")" = S ]' ||
        fail "the FIFO's reader did not start"
    ln -s "$linked" "/dev/shm/$name"
}
after_link_to_fifo_with_reader() {
    kill -0 "${pid_of[$fifo_reader]}" 2>/dev/null || fail "a copy opened the FIFO behind /dev/shm/$name: its reader went"
    kill9 "$fifo_reader"
}
# A second name of another file in /dev/shm, of a block's length, ours and
# private: a stale block but for its two names.
put_hard_link() {
    file_of 1028 600
    linked=/dev/shm/${name}_other
    mv "/dev/shm/$name" "$linked"
    ln "$linked" "/dev/shm/$name"
}
after_hard_link() { rm -f "$linked"; }
put_link_to_dev_null() { made=hand; linked=/dev/null; ln -s "$linked" "/dev/shm/$name"; }
put_socket() {
    made=hand
    python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "/dev/shm/$name"
}
put_directory() { made=hand; mkdir -m 700 "/dev/shm/$name"; }
file_of() {  # file_of LENGTH MODE: a file of 'p' bytes, as another program fills one
    made=hand
    head -c "$1" /dev/zero | tr '\0' p >"/dev/shm/$name"
    chmod "$2" "/dev/shm/$name"
}
put_file_of_mode_0644() { file_of 1028 644; }
put_file_of_mode_0640() { file_of 1028 640; }
put_file_of_another_user() { file_of 1028 600; chown nobody "/dev/shm/$name"; }
put_empty_file() { file_of 0 600; }
put_file_of_8192_bytes() { file_of 8192 600; }
put_file_of_2052_bytes() { file_of 2052 600; }
put_nothing() { made=hand; }

put_linux_holder() { made=holders; holder linux 1; lk write "from linux"; }
put_wine_holder() { made=holders; holder wine 1; wk write "from wine"; }
put_linux_holder_of_2048_bytes() { made=holders; holder linux 1 --size 2048; lk --size 2048 write "$(printf 'Q%.0s' $(seq 1500))"; }
put_wine_holder_of_2048_bytes() { made=holders; holder wine 1 --size 2048; wk --size 2048 write "$(printf 'Q%.0s' $(seq 1500))"; }
put_linux_holder_of_local_name() { made=holders; given="Local\\$name" holder linux 1; }
put_wine_holder_of_local_name() { made=holders; given="Local\\$name" holder wine 1; }
# A holder's file that another program cut short, or made longer, under it.
changed_under() {  # changed_under SIDE LENGTH
    "put_$1_holder"
    truncate -s "$2" "/dev/shm/$name"
}
put_linux_holder_cut_to_500_bytes() { changed_under linux 500; }
put_wine_holder_cut_to_500_bytes() { changed_under wine 500; }
put_linux_holder_grown_to_5000_bytes() { changed_under linux 5000; }
put_wine_holder_grown_to_5000_bytes() { changed_under wine 5000; }
put_linux_then_wine_holder() { made=holders; holder linux 1; holder wine 2; }
put_wine_then_linux_holder() { made=holders; holder wine 1; holder linux 2; }
put_stopped_linux_holder() { put_linux_holder; kill -STOP "${pid_of[$started]}"; }
put_stopped_wine_holder() { put_wine_holder; kill -STOP "${pid_of[$started]}"; }
# A Wine process stopped in the middle of a text copy: it keeps the text
# byte, beside a Linux holder's text.
put_stopped_wine_text_copy() {
    made=holders
    holder linux 1
    lk write "before the stop"
    start "${run[@]}" "$lock_holder" --linux "$name"
    copying=$started
    kill -STOP "${pid_of[$copying]}"
}
# Once it goes on and lets go, texts pass again.
after_stopped_wine_text_copy() {
    stop "$copying"
    lk write free
    expect "a Wine read after the stopped copy let go" $'free\n' wk read
}
# A Linux process stopped in the middle of an unaligned counter's update:
# it keeps the gate of a block of 17 bytes of text.
put_stopped_linux_gate() {
    made=holders
    holder linux 1 --size 17
    start "$gate_holder" "$name"
    kill -STOP "${pid_of[$started]}"
}
# A block whose holders were all killed, with their text.
killed() {  # killed SIDE...
    made=hand
    local side arrival=0 holders=() n
    for side in "$@"; do
        arrival=$((arrival + 1))
        holder "$side" "$arrival"
        holders+=("$started")
    done
    lk write stale
    for n in "${holders[@]}"; do kill9 "$n"; done
}
put_killed_linux_holder() { killed linux; }
put_killed_wine_holder() { killed wine; }
put_killed_holders_of_both_sides() { killed linux wine; }

# What is under the name, to tell whether a command left it as it was: the
# object itself (not followed), and for a link where it leads and what is
# there under that name ($linked), also if the link went.
linked=""
fingerprint() {
    local path=/dev/shm/$name
    stat -c '%F %i %s %a %u' -- "$path" 2>&1 || true
    [ ! -L "$path" ] || readlink -- "$path"
    [ ! -f "$path" ] || sha256sum <"$path"
    if [ -n "$linked" ]; then
        echo "the link's target:"
        stat -c '%F %i %s %a %u' -- "$linked" 2>&1 || true
        [ ! -f "$linked" ] || sha256sum <"$linked"
    fi
}

# --- The table ------------------------------------------------------------
# row OBJECT NAME_ARG COMMAND STATUS STDOUT STDERR AFTER
#   NAME_ARG and COMMAND are words for kyoyu-block (COMMAND split at
#   spaces); in them, in STDOUT and in STDERR "NAME" stands for the row's
#   fresh name. STDOUT and STDERR are whole (STDERR without its last LF). A
#   "*" in either stands for any words, where the rule sets the sense and not
#   the words; the two sides must still print the same.
#   AFTER: kept (the command left what was there as it was) or gone
#   (nothing is under the name once it has ended).
r_object=() r_name=() r_command=() r_status=() r_stdout=() r_stderr=() r_after=()
row() {
    r_object+=("$1") r_name+=("$2") r_command+=("$3") r_status+=("$4") r_stdout+=("$5") r_stderr+=("$6") r_after+=("$7")
}

sym="/dev/shm/NAME is a symbolic link"
not_regular="/dev/shm/NAME is not a regular file"
locked="another process kept /dev/shm/NAME locked for over a second"
no_live="kyoyu-block: cannot peek at NAME: no live block of 1028 bytes"
nobody="kyoyu-block: cannot peek at NAME: nobody holds /dev/shm/NAME now"
try_help="Try 'kyoyu-block --help' for more information."
wrong_length() { echo "/dev/shm/NAME is $1 bytes, not 1028*: another program's object, left alone"; }

# Other programs' objects under the name: refused, and left as they were.
row link_to_notes NAME count 1 $'0\n' "kyoyu-block: cannot attach to NAME: $sym" kept
row link_to_notes NAME "write x" 1 "" "kyoyu-block: cannot attach to NAME: $sym" kept
row link_to_notes NAME peek 1 $'0\n\n' "kyoyu-block: cannot peek at NAME: $sym" kept
row link_to_notes NAME discard 1 "" "kyoyu-block: cannot discard NAME: $sym" kept
row link_to_notes NAME dump 1 "" "kyoyu-block: cannot dump NAME: $sym" kept
row link_to_empty_file NAME count 1 $'0\n' "kyoyu-block: cannot attach to NAME: $sym" kept
row link_to_empty_file NAME discard 1 "" "kyoyu-block: cannot discard NAME: $sym" kept
# A link that leads nowhere, or to a FIFO that a reader waits on, for every
# command: nothing is opened through it.
for object in dangling_link link_to_fifo_with_reader; do
    row $object NAME count 1 $'0\n' "kyoyu-block: cannot attach to NAME: $sym" kept
    row $object NAME peek 1 $'0\n\n' "kyoyu-block: cannot peek at NAME: $sym" kept
    row $object NAME discard 1 "" "kyoyu-block: cannot discard NAME: $sym" kept
    row $object NAME dump 1 "" "kyoyu-block: cannot dump NAME: $sym" kept
done
for command in count "write x" read; do
    row hard_link NAME "$command" 1 "*" "kyoyu-block: cannot attach to NAME: /dev/shm/NAME is a hard link" kept
done
row hard_link NAME peek 1 $'0\n\n' "kyoyu-block: cannot peek at NAME: /dev/shm/NAME is a hard link" kept
row hard_link NAME discard 1 "" "kyoyu-block: cannot discard NAME: /dev/shm/NAME is a hard link" kept
row link_to_dev_null NAME count 1 $'0\n' "kyoyu-block: cannot attach to NAME: $sym" kept
row link_to_dev_null NAME discard 1 "" "kyoyu-block: cannot discard NAME: $sym" kept
row socket NAME count 1 $'0\n' "kyoyu-block: cannot attach to NAME: $not_regular" kept
row socket NAME peek 1 $'0\n\n' "kyoyu-block: cannot peek at NAME: $not_regular" kept
row socket NAME discard 1 "" "kyoyu-block: cannot discard NAME: $not_regular" kept
row fifo NAME count 1 $'0\n' "kyoyu-block: cannot attach to NAME: $not_regular" kept
row fifo NAME peek 1 $'0\n\n' "kyoyu-block: cannot peek at NAME: $not_regular" kept
row fifo NAME discard 1 "" "kyoyu-block: cannot discard NAME: $not_regular" kept
row fifo NAME dump 1 "" "kyoyu-block: cannot dump NAME: $not_regular" kept
row directory NAME count 1 $'0\n' "kyoyu-block: cannot attach to NAME: $not_regular" kept
row directory NAME "write x" 1 "" "kyoyu-block: cannot attach to NAME: $not_regular" kept
row directory NAME peek 1 $'0\n\n' "kyoyu-block: cannot peek at NAME: $not_regular" kept
row directory NAME discard 1 "" "kyoyu-block: cannot discard NAME: $not_regular" kept
row directory NAME dump 1 "" "kyoyu-block: cannot dump NAME: $not_regular" kept
row file_of_mode_0644 NAME count 1 $'0\n' "kyoyu-block: cannot attach to NAME: /dev/shm/NAME is open to other users*" kept
row file_of_mode_0644 NAME peek 1 $'0\n\n' "kyoyu-block: cannot peek at NAME: /dev/shm/NAME is open to other users*" kept
row file_of_mode_0644 NAME discard 1 "" "kyoyu-block: cannot discard NAME: /dev/shm/NAME is open to other users*" kept
row file_of_mode_0640 NAME count 1 $'0\n' "kyoyu-block: cannot attach to NAME: /dev/shm/NAME is open to other users*" kept
row file_of_mode_0640 NAME discard 1 "" "kyoyu-block: cannot discard NAME: /dev/shm/NAME is open to other users*" kept
if can_give_files_away; then
    row file_of_another_user NAME count 1 $'0\n' "kyoyu-block: cannot attach to NAME: /dev/shm/NAME belongs to *" kept
    row file_of_another_user NAME discard 1 "" "kyoyu-block: cannot discard NAME: /dev/shm/NAME belongs to *" kept
else
    echo "skipped: a file of another user (no file can be given away here)"
fi
# 0 bytes is what a killed creator leaves: reset, or discarded.
row empty_file NAME count 0 $'1\n' "" gone
row empty_file NAME discard 0 $'removed the stale block NAME\n' "" gone
row empty_file NAME peek 1 $'0\n\n' "$no_live" kept
for length in 8192 2052; do
    row file_of_${length}_bytes NAME count 1 $'0\n' "kyoyu-block: cannot attach to NAME: $(wrong_length $length)" kept
    row file_of_${length}_bytes NAME "write x" 1 "" "kyoyu-block: cannot attach to NAME: $(wrong_length $length)" kept
    row file_of_${length}_bytes NAME discard 1 "" "kyoyu-block: cannot discard NAME: $(wrong_length $length)" kept
    row file_of_${length}_bytes NAME peek 1 $'0\n\n' "$no_live" kept
done
row file_of_8192_bytes NAME dump 0 "00000000: 7070 7070 7070 7070 7070 7070 7070 7070  pppppppppppppppp*" \
    "kyoyu-block: NAME is 8192 bytes, not 1028: no block of --size 1024" kept

# Holders of either side: one block, one counter, one text.
for side in linux wine; do
    row ${side}_holder NAME count 0 $'2\n' "" kept
    row ${side}_holder NAME read 0 "from $side"$'\n' "" kept
    row ${side}_holder NAME peek 0 $'1\nfrom '$side$'\n' "" kept
    row ${side}_holder NAME discard 1 "" "kyoyu-block: cannot discard NAME: a live holder has /dev/shm/NAME" kept
done
# A holder of another size: its text is no counter of ours. peek refuses it
# as attach does, and dump shows it and says so.
held_by_others="/dev/shm/NAME is 2052 bytes, not 1028: held by holders of another size"
for side in linux wine; do
    row ${side}_holder_of_2048_bytes NAME count 1 $'0\n' "kyoyu-block: cannot attach to NAME: $held_by_others" kept
    row ${side}_holder_of_2048_bytes NAME peek 1 $'0\n\n' "kyoyu-block: cannot peek at NAME: $held_by_others" kept
    row ${side}_holder_of_2048_bytes NAME dump 0 "00000000: 5151 5151 5151 5151 5151 5151 5151 5151  QQQQQQQQQQQQQQQQ*" \
        "kyoyu-block: NAME is 2052 bytes, not 1028: no block of --size 1024" kept
    row ${side}_holder_of_2048_bytes NAME "--size 2048 peek" 0 "1"$'\n'"$(printf 'Q%.0s' $(seq 1500))"$'\n' "" kept
done
# A file changed under its holders has no holder of its new length: every
# copy says what another program did, not that holders of another size have it.
for side in linux wine; do
    for change in "cut_to_500_bytes:was cut short" "grown_to_5000_bytes:was made longer"; do
        words="/dev/shm/NAME ${change#*:} by another program"
        row ${side}_holder_${change%%:*} NAME count 1 $'0\n' "kyoyu-block: cannot attach to NAME: $words" kept
        row ${side}_holder_${change%%:*} NAME peek 1 $'0\n\n' "kyoyu-block: cannot peek at NAME: $words" kept
    done
done
row linux_then_wine_holder NAME count 0 $'3\n' "" kept
row wine_then_linux_holder NAME count 0 $'3\n' "" kept

# Names: a leading Local\ or Global\, in any case, chooses nothing on the
# Linux block.
for side in linux wine; do
    row ${side}_holder 'Local\NAME' count 0 $'2\n' "" kept
    row ${side}_holder 'Global\NAME' count 0 $'2\n' "" kept
    row ${side}_holder 'LOCAL\NAME' count 0 $'2\n' "" kept
    row ${side}_holder 'gLoBaL\NAME' count 0 $'2\n' "" kept
    row ${side}_holder_of_local_name NAME count 0 $'2\n' "" kept
done
row nothing 'Local\NAME' count 0 $'1\n' "" gone
# and nothing else may be in a name: the same usage error from both sides.
row nothing . count 2 "" $'kyoyu-block: bad --name: the name cannot be "." or ".."\n'"$try_help" gone
row nothing .. count 2 "" $'kyoyu-block: bad --name: the name cannot be "." or ".."\n'"$try_help" gone
for bad in 'Local\.' 'Global\..' 'NAME\b' 'Local\NAME\b' 'LOCAL\..' 'global\NAME\b' 'Local\Global\NAME'; do
    row nothing "$bad" count 2 "" $'kyoyu-block: bad --name: *\n'"$try_help" gone
done
# Windows drops a name's trailing dots and spaces: no side takes them.
for bad in 'NAME.' 'NAME ' 'NAME..' 'NAME .' 'Local\NAME.'; do
    row nothing "$bad" count 2 "" \
        $'kyoyu-block: bad --name: the name ends in a dot or a space, which Windows drops\n'"$try_help" gone
done

# Stopped holders hold up nobody; one stopped in the middle of a text copy
# holds up texts for about a second, then the command says why.
for side in linux wine; do
    row stopped_${side}_holder NAME count 0 $'2\n' "" kept
    row stopped_${side}_holder NAME peek 0 $'1\nfrom '$side$'\n' "" kept
    row stopped_${side}_holder NAME discard 1 "" "kyoyu-block: cannot discard NAME: a live holder has /dev/shm/NAME" kept
done
row stopped_wine_text_copy NAME read 1 $'\n' "kyoyu-block: NAME: $locked" kept
row stopped_wine_text_copy NAME "write x" 1 "" "kyoyu-block: NAME: $locked" kept
row stopped_wine_text_copy NAME "lines a b" 1 $'\n' "kyoyu-block: NAME: $locked" kept
row stopped_wine_text_copy NAME peek 1 $'0\n\n' "kyoyu-block: cannot peek at NAME: $locked" kept
row stopped_wine_text_copy NAME count 0 $'2\n' "" kept
row stopped_linux_gate NAME "--size 17 count" 1 $'0\n' "kyoyu-block: cannot attach to NAME: $locked" kept
row stopped_linux_gate NAME "--size 17 lines a" 1 $'\n' "kyoyu-block: cannot attach to NAME: $locked" kept
row stopped_linux_gate NAME "--size 17 peek" 0 $'1\n\n' "" kept

# Killed holders leave a stale block: dead to peek, shown by dump (which
# says that nobody holds it), taken over from zero by the next holder,
# removed by discard.
for killed in killed_linux_holder killed_wine_holder killed_holders_of_both_sides; do
    row $killed NAME peek 1 $'0\n\n' "$nobody" kept
    row $killed NAME dump 0 "00000000: 7374 616c 6500 0000 0000 0000 0000 0000  stale...........*" \
        "kyoyu-block: NAME: nobody holds it now: the bytes its last holder left" kept
    row $killed NAME count 0 $'1\n' "" gone
    row $killed NAME read 0 $'\n' "" gone
    row $killed NAME discard 0 $'removed the stale block NAME\n' "" gone
done

# Whether GOT is WANTED: equal, or with one "*" in WANTED, its two ends.
matches() {
    local got=$1 wanted=$2
    if [[ $wanted == *'*'* ]]; then
        [[ $got == "${wanted%%\**}"*"${wanted#*\*}" ]]
    else
        [ "$got" = "$wanted" ]
    fi
}
# What a side's run of a row ended with, printed and said, in one string.
outcome() { printf 'status %s\n--- stdout\n%s\n--- stderr\n%s\n' "$@"; }

run_row() {  # run_row SIDE ROW-NUMBER OBJECT NAME_ARG COMMAND STATUS STDOUT STDERR AFTER
    local side=$1 number=$2 object=$3 name_arg=$4 command=$5 status=$6 stdout=$7 stderr=$8 after=$9
    use "row${number}_$side"
    name_arg=${name_arg//NAME/$name} command=${command//NAME/$name}
    made=hand
    "put_$object" "$side"
    local before got_status=0 got_out got_err words
    before=$(fingerprint)
    read -ra words <<<"$command"
    program_of "$side"
    # timeout only catches a hang; the bounds themselves are about a second.
    timeout 60 "${program[@]}" --name "$name_arg" "${words[@]}" >"$work/got.out.$case_id" 2>"$work/got.err.$case_id" ||
        got_status=$?
    got_out=$(cat "$work/got.out.$case_id"; echo .)
    got_out=${got_out%.} got_out=${got_out//$name/NAME}
    got_err=$(tr -d '\r' <"$work/got.err.$case_id")
    got_err=${got_err//$name/NAME}
    outcome "$got_status" "$got_out" "$got_err" >"$work/outcome.$number.$side"
    local wrong=()
    [ "$got_status" = "$status" ] || wrong+=("status $got_status, not $status")
    matches "$got_out" "$stdout" || wrong+=("other output")
    matches "$got_err" "$stderr" || wrong+=("another message")
    case $after in
        kept) [ "$(fingerprint)" = "$before" ] || wrong+=("changed what was under the name: $before -> $(fingerprint)") ;;
        gone) [ ! -e "/dev/shm/$name" ] && [ ! -L "/dev/shm/$name" ] || wrong+=("left /dev/shm/$name") ;;
    esac
    # Names that only a wrong reading of a backslash or a dot makes.
    local stray
    for stray in "Local\\$name" "Global\\$name" "LOCAL\\$name" "gLoBaL\\$name" "$name\\b" 'Local\.' 'Global\..'; do
        if [ -e "/dev/shm/$stray" ]; then
            wrong+=("made /dev/shm/$stray")
            rm -f -- "/dev/shm/$stray"
        fi
    done
    ! declare -F "after_$object" >/dev/null || "after_$object"
    # What the row's holders leave when they end.
    local n
    for n in $(printf '%s\n' "${!pid_of[@]}" | sort -rn); do stop "$n"; done
    if [ "$made" = holders ]; then
        gone
    else
        rm -rf -- "/dev/shm/$name"
    fi
    if [ ${#wrong[@]} -gt 0 ]; then
        {
            echo "  $side: $object, --name $name_arg $command: $(IFS=';'; echo "${wrong[*]}")"
            sed 's/^/    /' "$work/outcome.$number.$side"
        } >&2
        return 1
    fi
}

same_on_both_sides() {  # ROW-NUMBER LABEL
    cmp -s "$work/outcome.$1.linux" "$work/outcome.$1.wine" && return 0
    echo "  $2: the sides differ" >&2
    diff "$work/outcome.$1.linux" "$work/outcome.$1.wine" | sed 's/^/    /' >&2
    return 1
}

for number in "${!r_object[@]}"; do
    label="row $number: ${r_object[$number]}, --name ${r_name[$number]} ${r_command[$number]}"
    for side in linux wine; do
        case_ "$label, $side" run_row "$side" "$number" "${r_object[$number]}" "${r_name[$number]}" \
            "${r_command[$number]}" "${r_status[$number]}" "${r_stdout[$number]}" "${r_stderr[$number]}" "${r_after[$number]}"
    done
    [ -e "$work/outcome.$number.wine" ] && [ -e "$work/outcome.$number.linux" ] &&
        case_ "$label, the same from both sides" same_on_both_sides "$number" "$label"
done

# What a command ends with, prints and says (CR LF read as LF), compared.
says() {  # says WHAT STATUS STDOUT STDERR COMMAND...
    local what=$1 status=$2 stdout=$3 stderr=$4 got=0
    shift 4
    "$@" >"$work/says.out.$case_id" 2>"$work/says.err.$case_id" || got=$?
    [ "$got" = "$status" ] || fail "$what: status $got, not $status: $(cat "$work/says.err.$case_id")"
    [ "$(cat "$work/says.out.$case_id")" = "$stdout" ] || fail "$what: printed $(cat "$work/says.out.$case_id")"
    [ "$(tr -d '\r' <"$work/says.err.$case_id")" = "$stderr" ] || fail "$what: said $(cat "$work/says.err.$case_id")"
}

# --- Names that differ only in case ---------------------------------------
# Two blocks on Linux; Wine finds a name in any case, so a Wine copy that
# would reach the other one's block says so, and makes nothing.
names_apart_by_case() {
    use case_abc
    local upper=${name^^} lower_holder upper_holder
    holder linux 1
    lower_holder=$started
    says "a Linux copy of $upper beside a holder of $name" 0 1 "" "$linux_block" --name "$upper" count
    says "a Wine copy of $upper beside a holder of $name" 1 0 \
        "kyoyu-block: cannot attach to $upper: a block $name exists; Windows copies cannot tell names apart by case" \
        "${run[@]}" "$wine_block" --name "$upper" count
    [ ! -e "/dev/shm/$upper" ] || fail "the Wine copy made /dev/shm/$upper"
    # With both there, each Wine copy joins its own.
    given=$upper holder linux 1
    upper_holder=$started
    says "a Wine copy of $upper beside holders of both" 0 2 "" "${run[@]}" "$wine_block" --name "$upper" count
    says "a Wine copy of $name beside holders of both" 0 2 "" "${run[@]}" "$wine_block" --name "$name" count
    stop "$upper_holder"
    stop "$lower_holder"
    gone
    name=$upper gone
}
case_ "names that differ only in case: two blocks on Linux, truthfully refused by Wine copies" names_apart_by_case

# --- The length rule, in the file name's own bytes --------------------------
# RUN... is how the Wine copy runs; CHARACTER is 2 bytes in UTF-8 and 1 in
# the code page it runs under, or 3 and 2.
long_names() {  # long_names CHARACTER COUNT RUN...
    local character=$1 count=$2 prefix="kyoyu_share_$$_long_" text="" side
    shift 2
    local wine_run=("$@")
    text=$(printf "$character%.0s" $(seq "$count"))
    local fill=$((255 - ${#prefix} - $(printf %s "$text" | wc -c)))
    local longest
    longest=$prefix$(printf 'x%.0s' $(seq "$fill"))$text
    [ "$(printf %s "$longest" | wc -c)" = 255 ] || fail "the test's name is not 255 bytes"
    local too_long=$'kyoyu-block: bad --name: the name is longer than 255 bytes\n'"$try_help"
    for side in linux wine; do
        if [ "$side" = linux ]; then program=("$linux_block"); else program=("${wine_run[@]}" "$wine_block"); fi
        says "a $side copy of a name of 255 bytes" 0 1 "" "${program[@]}" --name "$longest" count
        says "a $side copy of a name of 256 bytes" 2 "" "$too_long" "${program[@]}" --name "x$longest" count
        says "a $side copy of $count more characters" 2 "" "$too_long" "${program[@]}" --name "$text$text" count
    done
    # Nothing is left under the name or a cut of it.
    leftovers=$(find /dev/shm -maxdepth 1 -name "kyoyu_share_$$_long_*" | head -3)
    [ -z "$leftovers" ] || fail "left in /dev/shm: $leftovers"
}
case_ "the length rule counts UTF-8 bytes for a Wine copy under code page 932" long_names 東 70 "${run[@]}"
case_ "the length rule counts UTF-8 bytes for a Wine copy under code page 1252" long_names é 100 \
    "$(dirname "$0")/WesternCodePageRun.sh" "${run[1]}"

# --- What a command costs and leaves, the same from each side -------------
# A read and a peek take no page of a large block: the file's blocks stay.
pages_a_read_takes() {  # SIDE
    use "pages_$1"
    holder linux 1 --size 1048576
    lk --size 1048576 write ab
    local before
    before=$(stat -c %b "/dev/shm/$name")
    program_of "$1"
    says "a $1 read" 0 "ab" "" "${program[@]}" --name "$name" --size 1048576 read
    says "a $1 peek" 0 $'1\nab' "" "${program[@]}" --name "$name" --size 1048576 peek
    [ "$(stat -c %b "/dev/shm/$name")" = "$before" ] ||
        fail "a $1 read took pages: $before blocks before, $(stat -c %b "/dev/shm/$name") after"
    stop "$started"
    gone
}
# dump ends at once when nobody reads on (`dump | head -1`), on an object of
# 1 GiB that is all one hole: the write that fails ends it, with status 1.
dump_to_a_closed_output() {  # SIDE
    use "dump_$1"
    truncate -s 1G "/dev/shm/$name"
    chmod 600 "/dev/shm/$name"
    program_of "$1"
    local first status
    first=$(set +o pipefail; timeout 60 "${program[@]}" --name "$name" dump 2>"$work/dump.err.$case_id" | head -1;
        echo "status=${PIPESTATUS[0]}")
    rm -f "/dev/shm/$name"
    [ "$first" = $'00000000: 0000 0000 0000 0000 0000 0000 0000 0000  ................\nstatus=1' ] ||
        fail "a $1 dump | head -1 gave: $first"
    grep -q "^kyoyu-block: cannot write output: " "$work/dump.err.$case_id" ||
        fail "a $1 dump did not say its output closed: $(cat "$work/dump.err.$case_id")"
}
# A file cut to nothing under a holder of one side and grown back: a copy of
# the other side is told of the cut, the next is number 1 of a block made
# anew, and the holder says its counter is gone as it leaves (status 1).
cut_and_regrow() {  # HOLDER_SIDE OTHER_SIDE
    use "regrow_$1"
    holder "$1" 1
    local held=$started
    program_of "$2"
    truncate -s 0 "/dev/shm/$name"
    says "a $2 copy after the cut" 1 0 \
        "kyoyu-block: cannot attach to $name: /dev/shm/$name was cut short by another program" \
        "${program[@]}" --name "$name" count
    truncate -s 1028 "/dev/shm/$name"
    says "a $2 copy after the regrow" 0 1 "" "${program[@]}" --name "$name" count
    stop "$held"
    [ "$(tr -d '\r' <"$work/err.$case_id.$held")" = "kyoyu-block: $name: the counter reads 0 as this holder leaves: another program made the block anew or changed it; the counter is left as it is" ] ||
        fail "the $1 holder said as it left: $(cat "$work/err.$case_id.$held")"
    gone
}
# On a full /dev/shm a reader of a live block reads it all the same (it
# needs no page), and a new block that needs room is refused with the
# reason, leaving nothing. The case narrows the session's own /dev/shm
# (scripts/wine/session.sh gives one) to what is used and a little more, for
# as long as it runs; elsewhere it is skipped, the user's is never touched.
full_dev_shm() {  # SIDE
    use "full_$1"
    holder linux 1 --size 262144
    lk --size 262144 write kept
    local size used
    # The session's tmpfs is the last mount on /dev/shm; without a size it
    # has tmpfs's own, half the memory.
    size=$(findmnt -no OPTIONS /dev/shm | tail -1 | tr , '\n' | sed -n 's/^size=//p')
    size=${size:-50%}
    used=$(df --output=used -k /dev/shm | tail -1)
    mount -o remount,size=$((used + 64))k /dev/shm
    dd if=/dev/zero of="/dev/shm/${name}_filler" bs=4k 2>/dev/null || true
    program_of "$1"
    # A subshell, so that a failure still gives the room back below.
    local status=0 fresh=${name}_new complaint
    (
        says "a $1 read on a full /dev/shm" 0 kept "" "${program[@]}" --name "$name" --size 262144 read
        says "a $1 peek on a full /dev/shm" 0 $'1\nkept' "" "${program[@]}" --name "$name" --size 262144 peek
        says "a $1 count on a full /dev/shm" 0 2 "" "${program[@]}" --name "$name" --size 262144 count
    ) || status=1
    complaint=$("${program[@]}" --name "$fresh" count 2>&1 >/dev/null | tr -d '\r') && status=1
    rm -f "/dev/shm/${name}_filler"
    mount -o remount,size="$size" /dev/shm
    [ "$status" = 0 ] || fail "a $1 copy on a full /dev/shm: see above"
    [[ $complaint == "kyoyu-block: cannot attach to $fresh: cannot reserve "* ]] ||
        fail "a $1 attach of a new block on a full /dev/shm said: $complaint"
    [ ! -e "/dev/shm/$fresh" ] || fail "a $1 attach on a full /dev/shm left /dev/shm/$fresh"
    stop "$started"
    gone
}
for side in linux wine; do
    if [ "${KYOYU_WINE_SESSION_NAMESPACE:-}" = 1 ]; then
        case_ "a $side reader of a live block reads it on a full /dev/shm" full_dev_shm "$side"
    else
        echo "skipped: a full /dev/shm (only in a Wine session's own /dev/shm, scripts/wine/session.sh)"
    fi
    case_ "a $side read takes no page of a large block" pages_a_read_takes "$side"
    case_ "a $side dump | head -1 of 1 GiB ends at once" dump_to_a_closed_output "$side"
done
case_ "a Wine copy is told of a cut under a Linux holder, and the holder of the regrow" cut_and_regrow linux wine
case_ "a Linux copy is told of a cut under a Wine holder, and the holder of the regrow" cut_and_regrow wine linux

# --- A name that goes away under a Wine attach ----------------------------
# Linux copies come and go, so the name is made and removed again and again
# between a Wine copy's look, its open and its lock: every attach succeeds.
name_going_away() {
    use churn
    rm -f "$work/churn.done"
    (while [ ! -e "$work/churn.done" ]; do lk count; done) >/dev/null 2>&1 &
    pid_of[churn]=$!
    local status=0
    "${run[@]}" "$churner" among "$name" 2000 1024 2>"$work/among.err" || status=$?
    touch "$work/churn.done"
    wait "${pid_of[churn]}" || true
    unset "pid_of[churn]"
    [ "$status" = 0 ] || fail "a Wine attach beside Linux copies that come and go failed: $(cat "$work/among.err")"
    gone
}
case_ "a Wine attach meets the name made and removed by Linux copies, and tries again" name_going_away

# --- Arrival numbers, in order across the sides, while holders leave ------
arrivals_in_order() {
    use order
    holder linux 1
    local linux=$started
    expect "a Wine copy after a Linux holder" $'2\n' wk count
    holder wine 2
    local wine=$started
    expect "a Linux copy after two holders" $'3\n' lk count
    stop "$linux"
    expect "the Wine holder's block after the Linux one left" $'2\n' wk count
    stop "$wine"
    gone

    use reverse
    holder wine 1
    wine=$started
    expect "a Linux copy after a Wine holder" $'2\n' lk count
    holder linux 2
    linux=$started
    expect "a Wine copy after two holders" $'3\n' wk count
    stop "$wine"
    expect "the Linux holder's block after the Wine one left" $'2\n' lk count
    stop "$linux"
    gone
}
case_ "arrival numbers follow one another across the sides" arrivals_in_order

# --- A Windows program that knows only the name ---------------------------
windows_program() {
    use peer
    holder linux 1
    local linux=$started
    lk write "from linux"
    [ "$(status_of "${run[@]}" "$peer" "$name" 1024 read)" = 1 ] ||
        fail "a Windows program saw a block that no Wine copy shows"
    holder wine 2
    expect "the Windows program's read" $'2\nfrom linux\n' "${run[@]}" "$peer" "$name" 1024 read
    "${run[@]}" "$peer" "$name" 1024 write "from windows"
    expect "the Linux read of the Windows program's text" $'from windows\n' lk read
    stop "$started"
    stop "$linux"
    gone
}
case_ "a Windows program under Wine shares the block through a Wine holder" windows_program

# The name a Windows program opens is the one the Wine holder was given,
# Local\ or Global\ included; the Linux block has the name without it.
windows_program_prefixed() {  # PREFIX
    use "peer_$1"
    local given="$1\\$name"
    start "${run[@]}" "$wine_block" --name "$given" hold
    [ "$(out "$started")" = 1 ] || fail "a Wine holder of $given arrived as $(out "$started")"
    [ -f "/dev/shm/$name" ] || fail "the Wine holder of $given made no /dev/shm/$name"
    expect "the Windows program's read of $given" $'1\n\n' "${run[@]}" "$peer" "$given" 1024 read
    "${run[@]}" "$peer" "$given" 1024 write "from windows"
    expect "the Linux read of $name" $'from windows\n' lk read
    stop "$started"
    gone
}
for prefix in Local Global; do
    case_ "a Wine holder of $prefix\\NAME publishes the mapping $prefix\\NAME" windows_program_prefixed "$prefix"
done

# --- No torn text between the sides ---------------------------------------
no_torn_text() {
    use race
    start "${run[@]}" "$churner" read "$name" 20000 64
    local reader=${pid_of[$started]} i text
    for i in $(seq 60); do
        if [ $((i % 2)) = 0 ]; then lk --size 64 write "$(printf 'a%.0s' $(seq 60))"; else lk --size 64 write "$(printf 'b%.0s' $(seq 60))"; fi
    done
    wait "$reader" || fail "a Wine reader saw a torn text from Linux writes"
    unset "pid_of[$started]"
    holder linux 1 --size 64
    local linux=$started
    start "${run[@]}" "$churner" write "$name" 20000 64
    local writer=${pid_of[$started]}
    for _ in $(seq 60); do
        text=$(lk --size 64 read)
        [[ -z $text || $text =~ ^a+$ || $text =~ ^b+$ ]] || fail "a Linux reader saw a torn text from Wine writes: $text"
    done
    wait "$writer" || fail "the Wine writer failed"
    unset "pid_of[$started]"
    stop "$linux"
    gone
}
case_ "no text is torn between the sides" no_torn_text

# --- A Windows-only mapping made first ------------------------------------
windows_only_mapping() {
    use windows_only
    holder linux 1
    local linux=$started
    lk write "linux text"
    start "${run[@]}" "$peer" "$name" 1024 make
    local remark
    remark=$(wk write "windows text" 2>&1 >/dev/null)
    case "$remark" in *"Linux copies cannot see it"*) ;; *) fail "the Wine copy did not say why: $remark" ;; esac
    # Every command that meets it says so in the same line, those that only
    # look or discard too.
    local command said
    for command in count peek dump discard; do
        said=$(wk "$command" 2>&1 >/dev/null | head -n 1) || true
        [ "$said" = "$remark" ] || fail "$command said: $said"
    done
    expect "the Linux block under a Windows-only mapping" $'linux text\n' lk read
    expect "the Windows-only block" $'0\nwindows text\n' "${run[@]}" "$peer" "$name" 1024 read
    stop "$started"
    stop "$linux"
    gone
}
case_ "a Windows-only mapping made first leaves the Linux block alone, and the Wine copy says so" windows_only_mapping

# --- watch across the sides ----------------------------------------------
# A Linux watch follows what Wine copies do to the block, in order, and a
# Wine watch what Linux copies do: each side's own lines, without the time.
watched_last_is() { [ "$(out "$1" | tail -n 1 | cut -d' ' -f2-)" = "$2" ]; }
watch_across() {
    local watcher_side=$1 writer_side=$2
    use "watch_$watcher_side"
    holder "$writer_side" 1
    local held=$started
    program_of "$watcher_side"
    start "${program[@]}" --name "$name" watch --interval 0.01
    local watch=$started
    program_of "$writer_side"
    local i
    for i in 1 2 3; do
        "${program[@]}" --name "$name" write "from $writer_side $i"
        soon watched_last_is "$watch" "counter=1 text=\"from $writer_side $i\"" ||
            fail "the $watcher_side watch did not see change $i: $(out "$watch")"
    done
    [ "$(out "$watch" | cut -d' ' -f2- | grep '^counter=1 ')" = 'counter=1 text=""'$'\n'"$(printf 'counter=1 text="from %s %s"\n' "$writer_side" 1 "$writer_side" 2 "$writer_side" 3)" ] ||
        fail "the $watcher_side watch missed a change: $(out "$watch")"
    stop "$held"
    soon watched_last_is "$watch" gone || fail "the $watcher_side watch did not see the block go: $(out "$watch")"
    # Watching holds nothing: the block went with its holder.
    gone
    # SIGTERM: a Linux watch leaves as asked; Wine ends its process at once.
    kill -TERM "${pid_of[$watch]}"
    stop "$watch"
}
case_ "a Linux watch follows a Wine holder's block" watch_across linux wine
case_ "a Wine watch follows a Linux holder's block" watch_across wine linux

# --- KYOYU_WINE_SHARE=0 ---------------------------------------------------
not_shared() {
    use not_shared
    holder linux 1
    expect "a Wine copy kept on Wine's own objects" $'1\n' env KYOYU_WINE_SHARE=0 "${run[@]}" "$wine_block" --name "$name" count
    expect "the Linux block beside it" $'2\n' lk count
    stop "$started"
    gone
}
case_ "KYOYU_WINE_SHARE=0 keeps a Wine copy on Wine's own objects" not_shared

# --- Nothing of Wine's own on standard error --------------------------------
# As a user of Wine runs it without WINEDEBUG (which the session sets to show
# only err lines): with Wine's fixme lines shown, as Wine itself shows them
# then (Debian's wine wrapper alone hides them when WINEDEBUG is unset, so
# unsetting it would hide them here too). A lock through LockFileEx makes
# Wine print one.
quiet_without_winedebug() {
    use quiet
    holder linux 1
    local err="$work/err.$case_id.quiet" out
    out=$(
        export WINEDEBUG=fixme+all
        wine "$wine_block" --name "$name" write "quiet text" && wine "$wine_block" --name "$name" read &&
            wine "$wine_block" --name "$name" count
    ) 2>"$err" || fail "the Wine copy failed: $(head -3 "$err")"
    [ "$out" = $'quiet text\n2' ] || fail "the Wine copy printed $(printf %s "$out" | od -c | head -3)"
    [ ! -s "$err" ] || fail "Wine printed on standard error: $(head -3 "$err")"
    stop "$started"
    gone
}
case_ "a Wine copy's write, read and count print nothing on standard error, fixme lines shown" quiet_without_winedebug

# --- Copies of both sides starting together on a stale block --------------
# Eight holders, every other one a Wine copy, each released by one file
# appearing, onto a block whose Linux and Wine holders were all killed: the
# first resets it, every other joins the reset block.
started_together() {
    local round go i side arrivals holders
    for round in $(seq 12); do
        use "together_$round"
        killed linux wine
        go=$work/go.$round
        holders=()
        for i in $(seq 8); do
            if [ $((i % 2)) = 0 ]; then side=wine; else side=linux; fi
            program_of "$side"
            launch bash -c 'until [ -e "$0" ]; do sleep 0.002; done; exec "$@"' "$go" "${program[@]}" --name "$name" hold
            holders+=("$started")
        done
        touch "$go"
        for i in "${holders[@]}"; do first_line "$i"; done
        arrivals=$(for i in "${holders[@]}"; do out "$i"; done | sort -n | tr '\n' ' ')
        [ "$arrivals" = "1 2 3 4 5 6 7 8 " ] || fail "round $round: arrival numbers $arrivals"
        expect "round $round: the block the eight hold" $'8\n\n' lk peek
        for i in "${holders[@]}"; do stop "$i"; done
        gone
    done
}
case_ "copies of both sides starting together on a stale block reset it once" started_together

# --- Peeks and dumps racing the last holder's exit ------------------------
# A look never makes a leaving last holder take itself for not the last:
# the name is gone after every round.
linux_peeks_wine_last() {
    use wine_last
    rm -f "$work/peeks.done"
    (
        while [ ! -e "$work/peeks.done" ]; do
            lk peek
            lk dump
        done
    ) >/dev/null 2>&1 &
    pid_of[peeker]=$!
    local status=0
    "${run[@]}" "$churner" last "$name" 200 1024 || status=$?
    touch "$work/peeks.done"
    wait "${pid_of[peeker]}" || true
    unset "pid_of[peeker]"
    [ "$status" = 0 ] || fail "a Wine last holder beside Linux peeks ended with $status"
    gone
}
case_ "Linux peeks and dumps never keep a Wine last holder from removing the name" linux_peeks_wine_last

wine_peeks_linux_last() {
    use linux_last
    start "${run[@]}" "$churner" peek "$name" 1000000000 1024
    local peeker=$started round
    for round in $(seq 200); do
        expect "round $round: a Linux holder beside Wine peeks" $'1\n' lk count
        [ ! -e "/dev/shm/$name" ] || fail "round $round: the Linux last holder left /dev/shm/$name behind"
    done
    stop "$peeker"
}
case_ "Wine peeks and dumps never keep a Linux last holder from removing the name" wine_peeks_linux_last

# --- A dump that nobody reads --------------------------------------------
# A dump whose output stalls (`dump | less` on its first screen) keeps no
# writer out, of either side: it prints each piece once its look has let go
# of the text lock, and once read it goes on to the end, saying last that
# the block was written meanwhile. On the Linux block, each side's dump
# beside each side's writer; on Wine's own objects (objects), Wine's alone.
stalled_dump() {
    local dumper=$1 writer=$2 mode=${3:-} reader fifo errors status=0
    use "stalled_dump_${dumper}_$writer$mode"
    # A side's program, on Wine's own objects in that mode.
    side_program() {
        program_of "$1"
        if [ -n "$mode" ]; then program=(env KYOYU_WINE_SHARE=0 "${program[@]}"); fi
    }
    side_program "$dumper"
    start "${program[@]}" --name "$name" --size 200000 hold
    fifo=$work/dump.$case_id
    mkfifo "$fifo"
    "${program[@]}" --name "$name" --size 200000 dump >"$fifo" 2>"$work/dump.$case_id.err" &
    pid_of[dump]=$!
    exec {reader}<"$fifo"
    # Its first line is out: it has read its first piece, and waits with the
    # rest of it on a pipe that nobody reads now.
    head -n 1 <&"$reader" >/dev/null
    side_program "$writer"
    errors=$("${program[@]}" --name "$name" --size 200000 write after 2>&1) ||
        fail "a $writer write beside a $dumper dump that nobody reads failed: $errors"
    [ -z "$errors" ] || fail "a $writer write beside a $dumper dump that nobody reads said: $errors"
    cat <&"$reader" >/dev/null
    wait "${pid_of[dump]}" || status=$?
    unset "pid_of[dump]"
    [ "$status" = 0 ] || fail "the $dumper dump ended with $status: $(cat "$work/dump.$case_id.err")"
    grep -q "warning: $name changed while it was dumped" "$work/dump.$case_id.err" ||
        fail "the $dumper dump did not say that the block changed: $(cat "$work/dump.$case_id.err")"
    side_program "$dumper"
    expect "the text after the $writer write" $'after\n' "${program[@]}" --name "$name" --size 200000 read
    stop "$started"
    gone
}
for dumper in linux wine; do
    for writer in linux wine; do
        case_ "a $dumper dump that nobody reads keeps no $writer writer out" stalled_dump "$dumper" "$writer"
    done
done
case_ "a Wine dump that nobody reads keeps no Wine writer out on Wine's own objects" stalled_dump wine wine objects

# A Wine last holder killed between its rename and its removal, or whose
# wineserver is killed while a Windows program keeps the mapping, leaves its
# hidden name for good: a discard of either side removes such names, and
# leaves one that a holder still has.
hidden_names() {
    local side=$1
    local left="/dev/shm/.kyoyu-gone-0-$$-$side-left" held=".kyoyu-gone-0-$$-$side-held"
    use "hidden_$side"
    # As a killed leaver leaves it: ours, 0600, of a block's length.
    (umask 077 && head -c 1028 /dev/zero >"$left")
    given=$held holder linux 1
    program_of "$side"
    "${program[@]}" --name "$name" discard >/dev/null 2>&1 || true
    [ ! -e "$left" ] || fail "a $side discard left $left"
    [ -e "/dev/shm/$held" ] || fail "a $side discard removed /dev/shm/$held, which a holder has"
    stop "$started"
    [ ! -e "/dev/shm/$held" ] || fail "the holder of /dev/shm/$held left it"
}
for side in linux wine; do
    case_ "a $side discard removes the hidden names nobody holds, and only those" hidden_names "$side"
done

leftovers=$(find /dev/shm -maxdepth 1 \( -name "kyoyu_share_$$_*" -o -name ".kyoyu-gone-*" \) | head -3)
[ -z "$leftovers" ] || failed+=("nothing left in /dev/shm: $leftovers")
if [ ${#failed[@]} -gt 0 ]; then
    echo "FAILED (${#failed[@]}):"
    printf '  %s\n' "${failed[@]}"
    exit 1
fi
echo "PASS"
