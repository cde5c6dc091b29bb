#!/usr/bin/env bash
# A 32-bit and a 64-bit build side by side in one 64-bit prefix, as on a
# 64-bit Windows: their copies share the one block. kyoyu-block.exe of each
# arrives in turn, and each reads byte for byte what the other wrote; then a
# 64-bit and a 32-bit window pass a typed text to each other.
# usage: MixedBuildsTest.sh SOURCE_DIR BUILD_DIR (the 64-bit one)
#          KYOYU.EXE KYOYU-BLOCK.EXE (64-bit) KYOYU.EXE KYOYU-BLOCK.EXE (32-bit)
set -euo pipefail
source_dir=$1 build_dir=$2
declare -A kyoyu=([64]=$3 [32]=$5) kyoyu_block=([64]=$4 [32]=$6)
# Each program with the loader of its kind (see use_wine_build in
# scripts/lib/session.bash), so that a window is found by the pid it was
# started as.
declare -A loader=([64]=wine [32]=wine32)
block=${kyoyu_block[64]}

source "$(dirname "$0")/../../support/window/WineSession.bash"
declare -A machine=([64]=8664 [32]=014c)
for bits in 64 32; do
    for program in "${kyoyu[$bits]}" "${kyoyu_block[$bits]}"; do
        [ -f "$program" ] || fail "no $program: build both presets, win32 first"
        [ "$(machine_of "$program")" = "${machine[$bits]}" ] || fail "$program is not a $bits-bit program"
    done
done
start_x_session
start_wine_session
[ "$WINEARCH" = win64 ] || fail "the prefix is $WINEARCH, not win64"
no_block || fail "someone already holds _comm8086_"

run() { local bits=$1; shift; "${loader[$bits]}" "${kyoyu_block[$bits]}" "$@" </dev/null 2>/dev/null; }

# Holders of both kinds in turn, each kept by a stdin that this script holds
# open: arrival numbers 1 to 4, whatever the holder's kind.
holders=()
arrival=0
for bits in 64 32 64 32; do
    arrival=$((arrival + 1))
    exec {fd}> >(exec "${loader[$bits]}" "${kyoyu_block[$bits]}" hold >"$work/arrival.$arrival" 2>/dev/null)
    holders+=("$fd")
    pids+=($!)
    eventually test -s "$work/arrival.$arrival" || fail "the $bits-bit holder $arrival did not attach"
    [ "$(cat "$work/arrival.$arrival")" = "$arrival" ] ||
        fail "the $bits-bit holder arrived as $(cat "$work/arrival.$arrival"), not $arrival"
done

# writer, reader, the writer's command, and what the reader prints, in bytes
# (code page 932: 東京都 and 京都府; lines end in CR LF).
texts=(
    "32 64 write 東京都|93 8c 8b 9e 93 73 0a"
    "64 32 write 東京都|93 8c 8b 9e 93 73 0a"
    "64 32 lines 京都府 a_b|8b 9e 93 73 95 7b 0d 0a 61 5f 62 0d 0a 0a"
    "32 64 lines 京都府 a_b|8b 9e 93 73 95 7b 0d 0a 61 5f 62 0d 0a 0a"
)
for case in "${texts[@]}"; do
    read -r writer reader command <<<"${case%|*}"
    read -ra words <<<"$command"
    run "$writer" "${words[@]}" >/dev/null || fail "the $writer-bit $command failed"
    bytes=$(run "$reader" read | od -An -tx1 | tr -s ' \n' ' ')
    [ "$bytes" = " ${case#*|} " ] || fail "after the $writer-bit $command the $reader-bit read gave:$bytes"
done

for fd in "${holders[@]}"; do exec {fd}>&-; done
eventually no_block || fail "the block outlived its holders"

# The windows: the 64-bit copy first, then the 32-bit one.
start_window wine "${kyoyu[64]}" && window_64=$window pid_64=$pid
eventually title_is "$window_64" 1 || fail "the 64-bit window's title is $(xdotool getwindowname "$window_64")"
start_window wine32 "${kyoyu[32]}" && window_32=$window pid_32=$pid
eventually title_is "$window_32" 2 || fail "the 32-bit window's title is $(xdotool getwindowname "$window_32")"

# from to: a text typed into the sender's Edit1 goes out with its Button1; the
# receiver's Button2 puts it into its Edit2, and its Button3 writes both boxes.
pass_text() {
    local from=$1 to=$2 first_line=$3
    local sender="window_$from" receiver="window_$to" receiver_pid="pid_$to"
    click "${!sender}" 216 34
    xdotool key --clearmodifiers ctrl+a
    # ASCII, typed slowly: Wine drops characters typed fast through the input method.
    xdotool type --delay 30 "Hello from $from"
    click "${!sender}" 72 36
    eventually text_is "Hello from $from" || fail "the $from-bit Button1 stored $(show_text)"
    click "${!receiver}" 72 100
    click "${!receiver}" 72 156
    eventually text_is "$first_line"$'\r\n'"Hello from $from"$'\r\n' || fail "the $to-bit Button3 stored $(show_text)"
    eventually message_box "${!receiver_pid}" || fail "the $to-bit window showed no message box"
    activate "$box"
    xdotool key Return
}
tokyo=$'\x93\x8c\x8b\x9e\x93\x73'
pass_text 64 32 "$tokyo"
pass_text 32 64 "Hello from 64"

for bits in 64 32; do
    closing="window_$bits" closing_pid="pid_$bits"
    close_window "${!closing}"
    wait "${!closing_pid}" || fail "the $bits-bit window ended with $?"
done
eventually no_block || fail "the block outlived its windows"
echo "PASS"
