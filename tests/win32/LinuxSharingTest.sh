#!/usr/bin/env bash
# One block for the Linux copies, the Wine copies and Windows programs under
# Wine: arrival numbers in order across the two sides, a Windows program
# that knows only the mapping's name reading and writing it while a Wine
# copy holds it, no torn text between the sides, killed holders on either
# side, a Wine process stopped with the text lock, a Windows-only mapping
# made first, and KYOYU_WINE_SHARE=0. Nothing may be left in /dev/shm.
# Run inside scripts/wine-env.sh.
#   LinuxSharingTest.sh WINE_RUN BUILD_DIR LINUX_KYOYU_BLOCK KYOYU_BLOCK_EXE
#       MAPPING_PEER_EXE TEXT_LOCK_HOLDER_EXE BLOCK_CHURNER_EXE
set -euo pipefail
run=("$1" "$2")
linux_block=$3 wine_block=$4 peer=$5 lock_holder=$6 churner=$7
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill -CONT "$pid" 2>/dev/null || true; kill -9 "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
    rm -f /dev/shm/kyoyu_share_$$_*
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

name=""
use() { name="kyoyu_share_$$_$1"; }
lk() { "$linux_block" --name "$name" "$@"; }
wk() { "${run[@]}" "$wine_block" --name "$name" "$@"; }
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

# A process whose stdin stays open (a FIFO that this script holds) until
# stop N closes it, or a kill; its first line lands in $work/out.N and its
# pid in pids[N-1]. wine-run.sh and wine exec one another, so the pid of a
# Windows program is its Linux process itself.
count=0
declare -A stdin_fd
start() {  # start PROGRAM [ARG...] (a program, not a function: its pid is kept)
    count=$((count + 1))
    local n=$count fd
    mkfifo "$work/stdin.$n"
    # Without the other processes' stdin, or they would keep it open.
    (
        for fd in "${stdin_fd[@]}"; do exec {fd}>&-; done
        exec "$@"
    ) <"$work/stdin.$n" >"$work/out.$n" 2>"$work/err.$n" &
    pids+=($!)
    exec {fd}>"$work/stdin.$n"
    stdin_fd[$n]=$fd
    for _ in $(seq 600); do
        [ -s "$work/out.$n" ] && return 0
        kill -0 "${pids[$n - 1]}" 2>/dev/null || fail "process $n ($*) ended: $(cat "$work/err.$n")"
        sleep 0.05
    done
    fail "process $n ($*) did not start"
}
out() { cat "$work/out.$1"; }
stop() {
    local fd=${stdin_fd[$1]}
    exec {fd}>&-
    unset "stdin_fd[$1]"
    wait "${pids[$1 - 1]}" 2>/dev/null || true
}
kill9() {
    kill -9 "${pids[$1 - 1]}"
    wait "${pids[$1 - 1]}" 2>/dev/null || true
}
# The wineserver removes a name that a Wine process deleted as it closes
# that process's handles, just after the process has ended.
gone() {
    for _ in $(seq 40); do
        [ -e "/dev/shm/$name" ] || return 0
        sleep 0.05
    done
    fail "/dev/shm/$name is left behind"
}

# --- Arrival numbers, in order across the sides ---------------------------
use order
start "$linux_block" --name "$name" hold
wine_count=$(wk count)
[ "$wine_count" = 2 ] || fail "a Wine copy after a Linux holder counted $wine_count"
start "${run[@]}" "$wine_block" --name "$name" hold
[ "$(out 2)" = 2 ] || fail "a Wine holder after a Linux one arrived as $(out 2)"
[ "$(lk count)" = 3 ] || fail "a Linux copy after two holders did not count 3"
stop 1
[ "$(wk count)" = 2 ] || fail "the Wine holder kept no block after the Linux one left"
stop 2
gone

use reverse
start "${run[@]}" "$wine_block" --name "$name" hold
[ "$(out 3)" = 1 ] || fail "the first Wine holder arrived as $(out 3)"
[ "$(lk count)" = 2 ] || fail "a Linux copy after a Wine holder did not count 2"
start "$linux_block" --name "$name" hold
[ "$(out 4)" = 2 ] || fail "a Linux holder after a Wine one arrived as $(out 4)"
[ "$(wk count)" = 3 ] || fail "a Wine copy after two holders did not count 3"
stop 3
stop 4
gone
echo "arrival numbers follow one another across the sides"

# --- A Windows program that knows only the name ---------------------------
use peer
start "$linux_block" --name "$name" hold
lk write "from linux"
[ "$(status_of "${run[@]}" "$peer" "$name" 1024 read)" = 1 ] ||
    fail "a Windows program saw a block that no Wine copy shows"
start "${run[@]}" "$wine_block" --name "$name" hold
expect "the Windows program's read" $'2\nfrom linux\n' "${run[@]}" "$peer" "$name" 1024 read
"${run[@]}" "$peer" "$name" 1024 write "from windows"
expect "the Linux read of the Windows program's text" $'from windows\n' lk read
stop 5
stop 6
gone
echo "a Windows program under Wine shares the block through a Wine holder"

# --- No torn text between the sides ---------------------------------------
use race
start "${run[@]}" "$churner" read "$name" 20000 64
for i in $(seq 60); do
    if [ $((i % 2)) = 0 ]; then lk --size 64 write "$(printf 'a%.0s' $(seq 60))"; else lk --size 64 write "$(printf 'b%.0s' $(seq 60))"; fi
done
wait "${pids[6]}" || fail "a Wine reader saw a torn text from Linux writes"
start "$linux_block" --name "$name" --size 64 hold
start "${run[@]}" "$churner" write "$name" 20000 64
for _ in $(seq 60); do
    text=$(lk --size 64 read)
    [[ -z $text || $text =~ ^a+$ || $text =~ ^b+$ ]] || fail "a Linux reader saw a torn text from Wine writes: $text"
done
wait "${pids[8]}" || fail "the Wine writer failed"
stop 8
gone
echo "no text is torn between the sides"

# --- Killed holders -------------------------------------------------------
use killed_wine
start "${run[@]}" "$wine_block" --name "$name" hold
lk write stale
kill9 10
[ "$(status_of lk peek)" = 1 ] || fail "peek found a live block after its Wine holder was killed"
lk dump | grep -q "stale" || fail "dump did not show the stale block"
[ "$(lk discard)" = "removed the stale block $name" ] || fail "discard did not remove the stale block"
gone
start "${run[@]}" "$wine_block" --name "$name" hold
kill9 11
expect "a Linux holder after a killed Wine one" $'1\n' lk count
expect "the reset block's text" $'\n' lk read
gone

use killed_linux
start "$linux_block" --name "$name" hold
lk write stale
kill9 12
[ "$(status_of wk peek)" = 1 ] || fail "a Wine peek found a live block after its Linux holder was killed"
expect "a Wine holder after a killed Linux one" $'1\n' wk count
expect "the reset block's text, read under Wine" $'\n' wk read
start "$linux_block" --name "$name" hold
kill9 13
expect "a Wine discard" "removed the stale block $name"$'\n' wk discard
gone
echo "killed holders on either side leave a block that the next holder resets"

# --- A stopped Wine process with the text lock ----------------------------
use stopped
start "$linux_block" --name "$name" hold
start "${run[@]}" "$lock_holder" --linux "$name"
kill -STOP "${pids[14]}"
for command in read "write x" peek; do
    for side in linux wine; do
        if [ "$side" = linux ]; then program=("$linux_block"); else program=("${run[@]}" "$wine_block"); fi
        status=0
        # timeout only catches a hang; the bound itself is about a second.
        # shellcheck disable=SC2086 # the command's words
        message=$(timeout 30 "${program[@]}" --name "$name" $command 2>&1 >/dev/null) || status=$?
        [ "$status" = 1 ] || fail "$side $command under a stopped lock holder ended with $status"
        case "$message" in *"locked for over a second"*) ;; *) fail "$side $command said: $message" ;; esac
    done
done
kill -CONT "${pids[14]}"
stop 15
lk write free
expect "the text after the lock holder let go" $'free\n' wk read
stop 14
gone
echo "a stopped Wine process keeps nobody waiting for more than the bound"

# --- A Windows-only mapping made first ------------------------------------
use windows_only
start "$linux_block" --name "$name" hold
lk write "linux text"
start "${run[@]}" "$peer" "$name" 1024 make
remark=$(wk write "windows text" 2>&1 >/dev/null)
case "$remark" in *"Linux copies cannot see it"*) ;; *) fail "the Wine copy did not say why: $remark" ;; esac
expect "the Linux block under a Windows-only mapping" $'linux text\n' lk read
expect "the Windows-only block" $'0\nwindows text\n' "${run[@]}" "$peer" "$name" 1024 read
stop 17
stop 16
gone
echo "a Windows-only mapping made first leaves the Linux block alone, and the Wine copy says so"

# --- KYOYU_WINE_SHARE=0 ---------------------------------------------------
use not_shared
start "$linux_block" --name "$name" hold
expect "a Wine copy kept on Wine's own objects" $'1\n' env KYOYU_WINE_SHARE=0 "${run[@]}" "$wine_block" --name "$name" count
expect "the Linux block beside it" $'2\n' lk count
stop 18
gone
echo "KYOYU_WINE_SHARE=0 keeps a Wine copy on Wine's own objects"

leftovers=$(find /dev/shm -maxdepth 1 \( -name "kyoyu_share_$$_*" -o -name ".kyoyu-gone-*" \) | head -3)
[ -z "$leftovers" ] || fail "left in /dev/shm: $leftovers"
echo "PASS"
