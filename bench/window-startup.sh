#!/usr/bin/env bash
# Start-up of the window against the floor (one Qt window with one Japanese
# label): wall time from just before exec to the first paint on the screen,
# and peak resident set, as medians of RUNS runs, offscreen and under Xvfb.
# usage: bench/window-startup.sh [BUILD-DIR [RUNS]]   (BUILD-DIR from the bench preset)
set -euo pipefail
build=${1:-build-bench}
runs=${2:-21}
kyoyu=$build/bin/kyoyu-startup-probe
floor=$build/bin/floor-startup-probe
[ -x "$kyoyu" ] && [ -x "$floor" ] || { echo "build the bench preset first" >&2; exit 2; }

source "$(dirname "$0")/../scripts/lib/session.bash"
begin_cleanup

# One run: prints "milliseconds KiB".
run_once() {
    local start output
    start=$EPOCHREALTIME
    output=$("$@" 2>/dev/null)
    local painted=${output% *} kib=${output#* }
    local start_ns=$(( ${start%.*} * 1000000000 + 10#${start#*.} * 1000 ))
    awk -v ns=$(( painted - start_ns )) -v kib="$kib" 'BEGIN { printf "%.2f %d\n", ns / 1e6, kib }'
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# platform: runs the floor and the window in turns, so that a change in the
# machine's load falls on both; prints their median milliseconds and KiB.
measure() {
    local platform=$1
    : >"$work/floor"
    : >"$work/kyoyu"
    for program in "$floor" "$kyoyu"; do  # warm the page cache and font caches
        QT_QPA_PLATFORM=$platform "$program" >/dev/null 2>&1 || true
    done
    for _ in $(seq "$runs"); do
        QT_QPA_PLATFORM=$platform run_once "$floor" >>"$work/floor"
        QT_QPA_PLATFORM=$platform run_once "$kyoyu" >>"$work/kyoyu"
    done
    for samples in "$work/floor" "$work/kyoyu"; do
        echo -n "$(cut -d' ' -f1 "$samples" | median) $(cut -d' ' -f2 "$samples" | median) "
    done
    echo
}

start_x_server 1024x768x24

echo "| Platform | Program | Start to first paint (ms) | Peak RSS (MiB) | Time vs floor | RSS vs floor |"
echo "|---|---|---:|---:|---:|---:|"
for platform in offscreen xcb; do
    read -r floor_ms floor_kib kyoyu_ms kyoyu_kib < <(measure "$platform")
    awk -v p="$platform" -v fm="$floor_ms" -v fk="$floor_kib" -v km="$kyoyu_ms" -v kk="$kyoyu_kib" 'BEGIN {
        printf "| %s | floor | %.1f | %.1f | 1.00 | 1.00 |\n", p, fm, fk / 1024
        printf "| %s | kyoyu | %.1f | %.1f | %.2f | %.2f |\n", p, km, kk / 1024, km / fm, kk / fk
    }'
done
