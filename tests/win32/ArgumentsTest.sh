#!/usr/bin/env bash
# Arguments from a Linux shell reach kyoyu-block.exe in the ANSI code page:
# under LANG=ja_JP.UTF-8 Wine's is 932, so "東京都" is stored as 93 8C 8B 9E
# 93 73. Run inside scripts/wine-env.sh.
#   ArgumentsTest.sh WINE_RUN BUILD_DIR KYOYU_BLOCK_EXE
set -euo pipefail
run=("$1" "$2")
block=$3
name="kyoyu_args_$$"

# A holder keeps the block alive while the text is written and looked at.
exec 3> >("${run[@]}" "$block" --name "$name" hold >/dev/null)
holder=$!
trap 'exec 3>&-; wait "$holder" 2>/dev/null || true' EXIT
for _ in $(seq 200); do
    [ "$("${run[@]}" "$block" --name "$name" count | tr -d '\r')" = 2 ] && break
    sleep 0.05
done

"${run[@]}" "$block" --name "$name" write 東京都
bytes=$("${run[@]}" "$block" --name "$name" peek | sed -n 2p | tr -d '\r\n' | od -An -tx1 | tr -s ' \n' ' ')
[ "$bytes" = " 93 8c 8b 9e 93 73 " ] || { echo "FAIL: stored bytes:$bytes" >&2; exit 1; }
echo "stored as 93 8c 8b 9e 93 73"
