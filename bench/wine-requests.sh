#!/usr/bin/env bash
# Counts the wineserver requests that each case of block_bench_win.cpp makes
# per operation: every call on a named object, file lock or handle under
# Wine is one round trip to the wineserver, which a wineserver started with
# -d prints, one line per request with the calling thread's id.
#   bench/wine-requests.sh BUILD_DIR [COUNT] [names]
# BUILD_DIR is a Windows build with the benchmarks (see bench/README.md).
# Each case runs with COUNT operations (200 unless given) and with none; the
# difference over COUNT is its figure, so its set-up and the process's
# start-up drop out. "names" also lists one operation's requests by name.
# KYOYU_WINE_SHARE in the caller's environment chooses the block, as for
# any Wine copy.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 BUILD_DIR [COUNT] [names]" >&2; exit 2; }
build=$1
count=${2:-200}
names=${3:-}
source "$(dirname "$0")/../scripts/lib/session.bash"
use_wine_build "$build"
bench=$(cd "$build" && pwd)/bin/kyoyu-block-bench-win.exe
begin_cleanup
# As start_wine_server, with the trace of every request in server.log.
wineserver -f -p -d1 2>"$work/server.log" &
pids+=($!)
wine_server_prefixes+=("$WINEPREFIX")
wine cmd /c exit </dev/null >/dev/null 2>&1 || fail "Wine did not start in $WINEPREFIX"

# The requests of one run of CASE with N operations, one name a line.
requests() {
    local from tid
    from=$(wc -l <"$work/server.log")
    tid=$(wine "$bench" --once "$1" "$2" | head -n1 | tr -d '\r')
    [ -n "$tid" ] || fail "the case $1 did not run"
    # Thread ids are reused once a thread is gone: only this run's lines.
    tail -n +"$((from + 1))" "$work/server.log" | sed -n "s/^$tid: \([a-z_0-9]*\)( .*/\1/p"
}

echo "| Case | wineserver requests per operation |"
echo "|---|---:|"
for c in attach plain-attach create plain-create text plain-text; do
    requests "$c" 0 | sort >"$work/none"
    requests "$c" "$count" | sort >"$work/some"
    awk -v n="$count" -v c="$c" 'END { printf "| %s | %.1f |\n", c, (NR - base) / n }' base="$(wc -l <"$work/none")" "$work/some"
    if [ "$names" = names ]; then
        # What one operation adds, by request.
        join -a1 -e0 -o 0,1.2,2.2 <(uniq -c "$work/some" | awk '{print $2, $1}') \
            <(uniq -c "$work/none" | awk '{print $2, $1}') |
            awk -v n="$count" '{ d = ($2 - $3) / n; if (d >= 0.05) printf "    %s %.1f\n", $1, d }'
    fi
done
