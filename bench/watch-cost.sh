#!/usr/bin/env bash
# What following a block costs, between real processes, on a block that one
# holder keeps: a long-running `kyoyu-block watch` (and `watch --length`)
# per look, against a `kyoyu-block peek` process per look, as `watch -n
# INTERVAL kyoyu-block peek` starts; and a bridge's attach against a
# holder's, each a whole process that attaches and lets go, next to one that
# only starts (`--version`).
#   bench/watch-cost.sh BUILD_DIR [SECONDS] [RUNS]
# BUILD_DIR is a Linux build (bin/kyoyu-block). Each watch runs for SECONDS
# (10 unless given) at --interval 0.01; each process is started RUNS times
# (300 unless given), the kinds in turns. A watch's CPU time is its
# /proc/PID/schedstat, its looks its voluntary context switches (it sleeps
# once a look, and otherwise never); a process's is the shell's children's,
# fork and exec included.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 BUILD_DIR [SECONDS] [RUNS]" >&2; exit 2; }
kb=$(cd "$1" && pwd)/bin/kyoyu-block
seconds=${2:-10}
runs=${3:-300}
name=kyoyu-bench-watch-$$
source "$(dirname "$0")/../scripts/lib/session.bash"
begin_cleanup
after_cleanup() { "$kb" --name "$name" discard >/dev/null 2>&1 || true; }

# The holder, whose stdin stays open (a FIFO this script holds).
mkfifo "$work/holder.in"
"$kb" --name "$name" hold <"$work/holder.in" >"$work/holder.out" &
holder=$!
pids+=("$holder")
exec {holder_in}>"$work/holder.in"
eventually test -s "$work/holder.out" || fail "the holder did not attach"

cpu_ns() { cut -d' ' -f1 "/proc/$1/schedstat"; }
sleeps() { sed -n 's/^voluntary_ctxt_switches:[[:space:]]*//p' "/proc/$1/status"; }
# watch_look [OPTION...]: one watch's microseconds of CPU per look, and its looks.
watch_look() {
    "$kb" --name "$name" "$@" watch --interval 0.01 >"$work/watch.out" &
    local watcher=$! cpu0 sleeps0 cpu1 sleeps1
    pids+=("$watcher")
    eventually test -s "$work/watch.out" || fail "watch printed nothing"
    cpu0=$(cpu_ns "$watcher") sleeps0=$(sleeps "$watcher")
    sleep "$seconds"
    cpu1=$(cpu_ns "$watcher") sleeps1=$(sleeps "$watcher")
    kill -TERM "$watcher"
    wait "$watcher" || fail "watch ended with $?"
    awk -v c=$((cpu1 - cpu0)) -v n=$((sleeps1 - sleeps0)) 'BEGIN { printf "%.1f %d\n", c / n / 1000, n }'
}
# Microseconds of CPU (user and system) and of wall time per process of
# each KIND, started RUNS times, the kinds in turns.
declare -A cpu_us wall_us
run_kind() {
    case $1 in
        peek) "$kb" --name "$name" peek >/dev/null ;;
        bridge) "$kb" bridge "$name:1028" </dev/null >/dev/null ;;
        hold) "$kb" --name "$name" hold </dev/null >/dev/null ;;
        start) "$kb" --version >/dev/null ;;
    esac
}
processes() {
    local kind i times
    for kind in "$@"; do cpu_us[$kind]=0 wall_us[$kind]=0; done
    for ((i = 0; i < runs; i += 10)); do
        for kind in "$@"; do
            TIMEFORMAT='%3U %3S %3R'
            times=$({ time (for _ in 1 2 3 4 5 6 7 8 9 10; do run_kind "$kind"; done); } 2>&1)
            read -r cpu_us[$kind] wall_us[$kind] < <(awk -v t="$times" -v c="${cpu_us[$kind]}" -v w="${wall_us[$kind]}" \
                'BEGIN { split(t, f, " "); printf "%.0f %.0f\n", c + (f[1] + f[2]) * 1e6, w + f[3] * 1e6 }')
        done
    done
}
per() { awk -v t="$1" -v n="$runs" 'BEGIN { printf "%.0f", t / n }'; }

read -r watch_us watch_looks < <(watch_look)
read -r length_us length_looks < <(watch_look --length 1028)
processes peek bridge hold start
echo "| What | CPU per look or process (µs) | Wall per process (µs) | vs a peek process |"
echo "|---|---:|---:|---:|"
peek_us=$(per "${cpu_us[peek]}")
awk -v w="$watch_us" -v n="$watch_looks" -v p="$peek_us" \
    'BEGIN { printf "| `watch`, one look (%d looks) | %.1f | | %.4f |\n", n, w, w / p }'
awk -v w="$length_us" -v n="$length_looks" -v p="$peek_us" \
    'BEGIN { printf "| `watch --length 1028`, one look (%d looks) | %.1f | | %.4f |\n", n, w, w / p }'
for kind in peek bridge hold start; do
    awk -v k="$kind" -v c="$(per "${cpu_us[$kind]}")" -v w="$(per "${wall_us[$kind]}")" -v p="$peek_us" \
        'BEGIN { printf "| a `%s` process | %d | %d | %.2f |\n", k, c, w, c / p }'
done
awk -v b="$(per "${wall_us[bridge]}")" -v h="$(per "${wall_us[hold]}")" -v s="$(per "${wall_us[start]}")" \
    'BEGIN { printf "\nbridge vs hold, wall: %.2f; beyond the start-up alone: %.2f\n", b / h, (b - s) / (h - s) }'
awk -v b="$(per "${cpu_us[bridge]}")" -v h="$(per "${cpu_us[hold]}")" -v s="$(per "${cpu_us[start]}")" \
    'BEGIN { printf "bridge vs hold, CPU: %.2f; beyond the start-up alone: %.2f\n", b / h, (b - s) / (h - s) }'
exec {holder_in}>&-
wait "$holder" || fail "the holder ended with $?"
