#!/usr/bin/env bash
# kyoyu-block's language, as a user's settings choose it: Japanese from the
# catalogue (po/ja.po) where the user's language is Japanese, English
# otherwise, in the user's encoding; lines that scripts read stay as they
# are in every language. One table for both systems:
#   MessagesTest.sh linux KYOYU_BLOCK
#       ja_JP.UTF-8 and ja_JP.EUC-JP (built here with localedef), C,
#       LANGUAGE=en and LC_MESSAGES=C over a Japanese LANG;
#   MessagesTest.sh wine RUN_PROGRAM WESTERN_RUN BUILD_DIR KYOYU_BLOCK_EXE
#       the Japanese prefix (its interface language Japanese, code page 932),
#       LC_MESSAGES=C over it, a Western one (en_US.UTF-8, code page 1252),
#       and a Japanese interface language over the Western code page.
# Run inside scripts/wine/session.sh for wine.
set -euo pipefail
source "$(dirname "$0")/../../scripts/lib/session.bash"
begin_cleanup
side=$1
shift

# settings: NAME LANGUAGE ENCODING, each run through run_NAME.
if [ "$side" = linux ]; then
    block=$1
    export LOCPATH=$work/locale
    mkdir "$LOCPATH"
    for encoding in UTF-8 EUC-JP; do
        # localedef exits 1 on mere warnings; the files it leaves are what counts.
        localedef -i ja_JP -f "$encoding" "$LOCPATH/ja_JP.$encoding" 2>/dev/null || true
        [ -e "$LOCPATH/ja_JP.$encoding/LC_CTYPE" ] || fail "cannot build the ja_JP.$encoding locale"
    done
    unset LC_ALL LC_CTYPE LC_MESSAGES LANGUAGE
    run_japanese() { LANG=ja_JP.UTF-8 "$block" "$@"; }
    run_euc_jp() { LANG=ja_JP.EUC-JP "$block" "$@"; }
    run_c() { LC_ALL=C "$block" "$@"; }
    run_language_en() { LANG=ja_JP.UTF-8 LANGUAGE=en "$block" "$@"; }
    run_messages_c() { LANG=ja_JP.UTF-8 LC_MESSAGES=C "$block" "$@"; }
    settings=(japanese ja UTF-8  euc_jp ja EUC-JP  c en UTF-8  language_en en UTF-8  messages_c en UTF-8)
else
    run_program=$1 western_run=$2 build=$3 block=$4
    run_japanese() { "$run_program" "$build" "$block" "$@"; }
    run_messages_c() { LC_MESSAGES=C "$run_program" "$build" "$block" "$@"; }
    run_western() { "$western_run" "$build" "$block" "$@"; }
    # A Japanese interface over code page 1252, which has no kana: English.
    run_japanese_on_1252() { LC_MESSAGES=ja_JP.UTF-8 "$western_run" "$build" "$block" "$@"; }
    settings=(japanese ja CP932  messages_c en CP932  western en CP1252  japanese_on_1252 en CP1252)
fi

name=kyoyu_messages_$$
before_cleanup() { rm -f "/dev/shm/$name"; }
# An object under the name that is no block (5 bytes): attaching fails.
printf 12345 >"/dev/shm/$name"

# The cases: ARGUMENTS (words, split on spaces), STATUS, STREAM, MATCH (line:
# a whole line; start: a line's beginning), the English and the Japanese
# text.
cases=(
    "frob" 2 err line
        "kyoyu-block: unknown command 'frob'"
        "kyoyu-block: 不明なコマンド 'frob'"
    "frob" 2 err line
        "Try 'kyoyu-block --help' for more information."
        "詳しくは 'kyoyu-block --help' を実行してください。"
    "--size 9 count" 2 err line
        "kyoyu-block: bad --size '9': a whole number from 16 to 1073741824 is needed"
        "kyoyu-block: --size '9' が不正です: 16 から 1073741824 までの整数を指定してください"
    "--help" 0 out line
        "usage: kyoyu-block [--name NAME] [--size N] [--encoding NAME] COMMAND [ARGUMENT...]"
        "使い方: kyoyu-block [--name NAME] [--size N] [--encoding NAME] COMMAND [ARGUMENT...]"
    "--help" 0 out line
        "  dump             print the whole block, whoever made it, as offsets, hex and characters (as xxd), without attaching"
        "  dump             誰が作ったブロックでも、アタッチせずに全体をオフセット・16 進・文字で (xxd のように) 表示する"
    "--help" 0 out line
        "  --name NAME      the block's name (default _comm8086_)"
        "  --name NAME      ブロックの名前 (既定値 _comm8086_)"
    "--name $name count" 1 err start
        "kyoyu-block: cannot attach to $name: "
        "kyoyu-block: $name にアタッチできません: "
    "--name ${name}_none discard" 0 out line
        "no stale block ${name}_none"
        "残骸のブロック ${name}_none はありません"
    # A name that looks like a placeholder is shown as it is.
    "--name %2%1_$$ discard" 0 out line
        "no stale block %2%1_$$"
        "残骸のブロック %2%1_$$ はありません"
    # Formats, the same in every language.
    "--version" 0 out start
        "kyoyu-block "
        "kyoyu-block "
    "--name ${name}_bridged bridge ${name}_bridged:64" 0 out line
        "ready"
        "ready"
    "--name ${name}_none peek --labelled" 1 out none
        ""
        ""
)

failures=()
for ((s = 0; s < ${#settings[@]}; s += 3)); do
    setting=${settings[s]} language=${settings[s + 1]} encoding=${settings[s + 2]}
    for ((c = 0; c < ${#cases[@]}; c += 6)); do
        read -ra words <<<"${cases[c]}"
        status=${cases[c + 1]} stream=${cases[c + 2]} match=${cases[c + 3]}
        if [ "$language" = ja ]; then wanted=${cases[c + 5]}; else wanted=${cases[c + 4]}; fi
        what="$setting: kyoyu-block ${cases[c]}"
        got_status=0
        "run_$setting" "${words[@]}" >"$work/out" 2>"$work/err" </dev/null || got_status=$?
        # Each in the user's encoding; a Windows program's lines end in CR LF.
        iconv -f "$encoding" -t UTF-8 "$work/$stream" | tr -d '\r' >"$work/said" ||
            { failures+=("$what: its $stream is not $encoding"); continue; }
        [ "$got_status" = "$status" ] || failures+=("$what: status $got_status, not $status")
        case $match in
            line) grep -Fqx -- "$wanted" "$work/said" || failures+=("$what: no line '$wanted' in: $(head -c 300 "$work/said")") ;;
            start) awk -v w="$wanted" 'index($0, w) == 1 { found = 1 } END { exit !found }' "$work/said" ||
                failures+=("$what: no line starting '$wanted' in: $(head -c 300 "$work/said")") ;;
            none) [ ! -s "$work/said" ] || failures+=("$what: printed $(head -c 300 "$work/said")") ;;
        esac
    done
done
rm -f "/dev/shm/${name}_bridged"
for failure in "${failures[@]}"; do echo "FAIL: $failure" >&2; done
[ ${#failures[@]} -eq 0 ] || exit 1
echo "kyoyu-block spoke each setting's language"
