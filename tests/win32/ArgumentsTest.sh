#!/usr/bin/env bash
# Arguments from a Linux shell reach kyoyu-block.exe in the ANSI code page,
# taken from the wide command line: under LANG=ja_JP.UTF-8 Wine's page is
# 932, so "東京都" is stored as 93 8C 8B 9E 93 73; under en_US.UTF-8 it is
# 1252. A character the page lacks is stored as "?", never as a look-alike,
# and one beyond the Basic Multilingual Plane as one "?".
# A name with a character the page lacks is refused: it would be another
# name's block.
# KYOYU_ENCODING, set for the Linux copies of a session, is taken where it
# names the page and refused with one line where it does not.
# Run inside scripts/wine/session.sh.
#   ArgumentsTest.sh WINE_RUN BUILD_DIR KYOYU_BLOCK_EXE
set -euo pipefail
japanese=("$1" "$2")
western=("$(dirname "$0")/WesternCodePageRun.sh" "$2")
block=$3
name="kyoyu_args_$$"

# A holder keeps the block alive while the texts are written and looked at.
exec 3> >("${japanese[@]}" "$block" --name "$name" hold >/dev/null)
holder=$!
trap 'exec 3>&-; wait "$holder" 2>/dev/null || true' EXIT
for _ in $(seq 200); do
    [ "$("${japanese[@]}" "$block" --name "$name" count)" = 2 ] && break
    sleep 0.05
done

# text, then its bytes in code page 932 and in 1252.
cases=(
    "東京都"  "93 8c 8b 9e 93 73"  "3f 3f 3f"
    "Ω"       "83 b6"              "3f"
    "é"       "3f"                 "e9"
    "ＡＢＣ"  "82 60 82 61 82 62"  "3f 3f 3f"
    "ｶ"       "b6"                 "3f"
    "abc"     "61 62 63"           "61 62 63"
    # Beyond the Basic Multilingual Plane, a surrogate pair in the wide
    # command line: one "?" for each character, not one for each half.
    "a😀b"    "61 3f 62"           "61 3f 62"
    "😀😀"    "3f 3f"              "3f 3f"
    "𠮷野家"  "3f 96 ec 89 c6"     "3f 3f 3f"
)
failed=0
for ((i = 0; i < ${#cases[@]}; i += 3)); do
    text=${cases[i]}
    for page in 932 1252; do
        if [ "$page" = 932 ]; then run=("${japanese[@]}") wanted=${cases[i + 1]}; else run=("${western[@]}") wanted=${cases[i + 2]}; fi
        "${run[@]}" "$block" --name "$name" write "$text"
        # peek's exact bytes: the counter (the holder alone), the text, and
        # LF line ends (binary output).
        bytes=$("${run[@]}" "$block" --name "$name" peek | od -An -tx1 | tr -s ' \n' ' ')
        if [ "$bytes" = " 31 0a $wanted 0a " ]; then
            echo "$text in $page: $wanted"
        else
            echo "FAIL: $text in $page: peek gave:$bytes, not 31 0a $wanted 0a" >&2
            failed=1
        fi
    done
done

# lines takes its arguments the same way: a😀b and its CR LF.
for page in 932 1252; do
    if [ "$page" = 932 ]; then run=("${japanese[@]}"); else run=("${western[@]}"); fi
    bytes=$("${run[@]}" "$block" --name "$name" lines 'a😀b' >/dev/null && "${run[@]}" "$block" --name "$name" peek | od -An -tx1 | tr -s ' \n' ' ')
    [ "$bytes" = " 31 0a 61 3f 62 0d 0a 0a " ] || { echo "FAIL: lines a😀b in $page: peek gave:$bytes" >&2; failed=1; }
done

# Names as they were typed: two names never meet in one block. Under 932
# both fit and are two blocks; under 1252 each would be "??", and is refused.
exec 4> >("${japanese[@]}" "$block" --name "${name}_東京" hold >/dev/null)
tokyo=$!
for _ in $(seq 200); do
    [ "$("${japanese[@]}" "$block" --name "${name}_東京" count)" = 2 ] && break
    sleep 0.05
done
[ "$("${japanese[@]}" "$block" --name "${name}_大阪" count)" = 1 ] || { echo "FAIL: in 932, 大阪 met 東京's block" >&2; failed=1; }
for typed in 東京 大阪; do
    status=0
    complaint=$("${western[@]}" "$block" --name "${name}_$typed" count 2>&1 >/dev/null | tr -d '\r') || status=$?
    if [ "$status" != 2 ] || ! grep -qxF "kyoyu-block: bad --name: the name contains '?', which is also what a Windows copy gets for a character its code page lacks" <<<"$complaint"; then
        echo "FAIL: --name ${name}_$typed in 1252: status $status, said: $complaint" >&2
        failed=1
    fi
done
exec 4>&-
wait "$tokyo" || { echo "FAIL: the holder of 東京 ended with $?" >&2; failed=1; }

KYOYU_ENCODING=CP932 "${japanese[@]}" "$block" --name "$name" write "東京都"
bytes=$("${japanese[@]}" "$block" --name "$name" peek | od -An -tx1 | tr -s ' \n' ' ')
[ "$bytes" = " 31 0a 93 8c 8b 9e 93 73 0a " ] || { echo "FAIL: KYOYU_ENCODING=CP932 in 932: peek gave:$bytes" >&2; failed=1; }
status=0
# Standard error is in text mode: its lines end in CR LF.
complaint=$(KYOYU_ENCODING=CP932 "${western[@]}" "$block" --name "$name" count 2>&1 >/dev/null | tr -d '\r') || status=$?
if [ "$status" != 2 ] || ! grep -qxF "kyoyu-block: bad KYOYU_ENCODING 'CP932': Windows copies use the ANSI code page, here CP1252" <<<"$complaint"; then
    echo "FAIL: KYOYU_ENCODING=CP932 in 1252: status $status, said: $complaint" >&2
    failed=1
fi
# Refused on every system, before the code page is asked: a blank or a
# comma in the name.
for bad in "CP932 :a blank" "CP932,:a comma"; do
    status=0
    complaint=$(KYOYU_ENCODING=${bad%:*} "${japanese[@]}" "$block" --name "$name" count 2>&1 >/dev/null | tr -d '\r') || status=$?
    if [ "$status" != 2 ] || ! grep -qxF "kyoyu-block: bad KYOYU_ENCODING '${bad%:*}': the name contains ${bad#*:}" <<<"$complaint"; then
        echo "FAIL: KYOYU_ENCODING='${bad%:*}' in 932: status $status, said: $complaint" >&2
        failed=1
    fi
done
exit "$failed"
