#!/usr/bin/env bash
# The programs' language, as a user's settings choose it: Japanese from the
# catalogue (po/ja.po) where the user's language is Japanese, English
# otherwise, in the user's encoding, the reasons that platform gives
# included, so that a whole line is in one language; lines that scripts read
# stay as they are in every language. One table for both systems:
#   MessagesTest.sh linux KYOYU_BLOCK [KYOYU]
#       ja_JP.UTF-8 and ja_JP.EUC-JP (built here with localedef), C,
#       LANGUAGE=en and LC_MESSAGES=C over a Japanese LANG; the window's
#       command line too (its rows, when KYOYU is given: no display needed);
#   MessagesTest.sh wine RUN_PROGRAM WESTERN_RUN BUILD_DIR KYOYU_BLOCK_EXE
#       the Japanese prefix (its interface language Japanese, code page 932),
#       LC_MESSAGES=C over it, a Western one (en_US.UTF-8, code page 1252),
#       and a Japanese interface language over the Western code page
#       (kyoyu-block.exe's rows only).
# Run inside scripts/wine/session.sh for wine.
set -euo pipefail
source "$(dirname "$0")/../../scripts/lib/session.bash"
begin_cleanup
side=$1
shift

# settings: NAME LANGUAGE ENCODING, each run through run_NAME PROGRAM
# ARGUMENT...; programs: the table's name for each, and the file it runs
# (none: its rows are skipped).
if [ "$side" = linux ]; then
    block=$1 window=${2:-}
    export LOCPATH=$work/locale
    build_locale ja_JP UTF-8
    build_locale ja_JP EUC-JP
    unset LC_ALL LC_CTYPE LC_MESSAGES LANGUAGE
    # The window finds no display: its rows need none.
    unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
    run_japanese() { LANG=ja_JP.UTF-8 "$@"; }
    run_euc_jp() { LANG=ja_JP.EUC-JP "$@"; }
    run_c() { LC_ALL=C "$@"; }
    run_language_en() { LANG=ja_JP.UTF-8 LANGUAGE=en "$@"; }
    run_messages_c() { LANG=ja_JP.UTF-8 LC_MESSAGES=C "$@"; }
    settings=(japanese ja UTF-8  euc_jp ja EUC-JP  c en UTF-8  language_en en UTF-8  messages_c en UTF-8)
else
    run_program=$1 western_run=$2 build=$3 block=$4 window=
    run_japanese() { "$run_program" "$build" "$@"; }
    run_messages_c() { LC_MESSAGES=C "$run_program" "$build" "$@"; }
    run_western() { "$western_run" "$build" "$@"; }
    # A Japanese interface over code page 1252, which has no kana: English.
    run_japanese_on_1252() { LC_MESSAGES=ja_JP.UTF-8 "$western_run" "$build" "$@"; }
    settings=(japanese ja CP932  messages_c en CP932  western en CP1252  japanese_on_1252 en CP1252)
fi

program_file() {
    case $1 in
        kyoyu-block) echo "$block" ;;
        kyoyu) echo "$window" ;;
    esac
}

name=kyoyu_messages_$$
before_cleanup() { rm -f "/dev/shm/$name"; rmdir "/dev/shm/${name}_dir" 2>/dev/null || true; }
# An object under the name that is no block (5 bytes): attaching fails.
printf 12345 >"/dev/shm/$name"
# A folder under the name: the reason comes from the system's side.
mkdir "/dev/shm/${name}_dir"

# The cases: PROGRAM and ARGUMENTS (words, split on spaces), STATUS, STREAM,
# MATCH (line: a whole line; start: a line's beginning), the English and the
# Japanese text.
cases=(
    "kyoyu-block frob" 2 err line
        "kyoyu-block: unknown command 'frob'"
        "kyoyu-block: 不明なコマンド 'frob'"
    "kyoyu-block frob" 2 err line
        "Try 'kyoyu-block --help' for more information."
        "詳しくは 'kyoyu-block --help' を実行してください。"
    "kyoyu-block --size 9 count" 2 err line
        "kyoyu-block: bad --size '9': a whole number from 16 to 1073741824 is needed"
        "kyoyu-block: --size '9' が不正です: 16 から 1073741824 までの整数を指定してください"
    "kyoyu-block --help" 0 out line
        "usage: kyoyu-block [--name NAME] [--size N] [--encoding NAME]"
        "使い方: kyoyu-block [--name NAME] [--size N] [--encoding NAME]"
    "kyoyu-block --help" 0 out line
        "                   print the whole block, whoever made it, as offsets, hex and"
        "                   誰が作ったブロックでも、アタッチせずに全体を"
    "kyoyu-block --help" 0 out line
        "  --name NAME      the block's name (default _comm8086_)"
        "  --name NAME      ブロックの名前 (既定値 _comm8086_)"
    "kyoyu-block --name $name count" 1 err start
        "kyoyu-block: cannot attach to $name: "
        "kyoyu-block: $name にアタッチできません: "
    # Why, from the system's side, in the line's language.
    "kyoyu-block --name ${name}_dir count" 1 err line
        "kyoyu-block: cannot attach to ${name}_dir: /dev/shm/${name}_dir is not a regular file"
        "kyoyu-block: ${name}_dir にアタッチできません: /dev/shm/${name}_dir は通常のファイルではありません"
    "kyoyu-block --name ${name}_dir discard" 1 err line
        "kyoyu-block: cannot discard ${name}_dir: /dev/shm/${name}_dir is not a regular file"
        "kyoyu-block: ${name}_dir を削除できません: /dev/shm/${name}_dir は通常のファイルではありません"
    "kyoyu-block --encoding=UTF,8 count" 2 err line
        "kyoyu-block: bad --encoding 'UTF,8': the name contains a comma"
        "kyoyu-block: --encoding 'UTF,8' が不正です: 名前にコンマが含まれています"
    "kyoyu-block --name ${name}_none discard" 0 out line
        "no stale block ${name}_none"
        "取り残されたブロック ${name}_none はありません"
    # A name that looks like a placeholder is shown as it is.
    "kyoyu-block --name %2%1_$$ discard" 0 out line
        "no stale block %2%1_$$"
        "取り残されたブロック %2%1_$$ はありません"
    # Formats, the same in every language.
    "kyoyu-block --version" 0 out start
        "kyoyu-block "
        "kyoyu-block "
    "kyoyu-block --name ${name}_bridged bridge ${name}_bridged:64" 0 out line
        "ready"
        "ready"
    "kyoyu-block --name ${name}_none peek --labelled" 1 out none
        ""
        ""
    # The window's command line, before it would need a display, and the
    # line that says it has none.
    "kyoyu --help" 0 out line
        "usage: kyoyu [OPTION]..."
        "使い方: kyoyu [OPTION]..."
    "kyoyu --help" 0 out line
        "  -h, --help  print this help and exit"
        "  -h, --help  このヘルプを表示して終了する"
    "kyoyu --help" 0 out line
        "Qt's own options are taken too (-style NAME, -platform NAME, ...)."
        "Qt 自身のオプション (-style NAME、-platform NAME など) も使えます。"
    "kyoyu -platform offscreen --bogus" 2 err line
        "kyoyu: unknown option --bogus"
        "kyoyu: 不明なオプション --bogus"
    "kyoyu -platform offscreen stray" 2 err line
        "Try 'kyoyu --help' for more information."
        "詳しくは 'kyoyu --help' を実行してください。"
    "kyoyu" 1 err line
        "kyoyu: no display to show the window on (DISPLAY is not set, WAYLAND_DISPLAY is not set)"
        "kyoyu: ウィンドウを表示するディスプレイがありません (DISPLAY は未設定、WAYLAND_DISPLAY は未設定)"
)

failures=()
for ((s = 0; s < ${#settings[@]}; s += 3)); do
    setting=${settings[s]} language=${settings[s + 1]} encoding=${settings[s + 2]}
    for ((c = 0; c < ${#cases[@]}; c += 6)); do
        read -ra words <<<"${cases[c]}"
        program=$(program_file "${words[0]}")
        [ -n "$program" ] || continue
        status=${cases[c + 1]} stream=${cases[c + 2]} match=${cases[c + 3]}
        if [ "$language" = ja ]; then wanted=${cases[c + 5]}; else wanted=${cases[c + 4]}; fi
        what="$setting: ${cases[c]}"
        got_status=0
        "run_$setting" "$program" "${words[@]:1}" >"$work/out" 2>"$work/err" </dev/null || got_status=$?
        # Each in the user's encoding; a Windows program's lines end in CR LF.
        iconv -f "$encoding" -t UTF-8 "$work/$stream" | tr -d '\r' >"$work/said" ||
            { failures+=("$what: its $stream is not $encoding"); continue; }
        [ "$got_status" = "$status" ] || failures+=("$what: status $got_status, not $status")
        # Help fits 80 columns, a wide character taking two.
        if [ "${words[1]:-}" = --help ]; then
            wide=$(lines_over_80_columns "$work/said")
            [ -z "$wide" ] || failures+=("$what: lines over 80 columns: $wide")
        fi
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
echo "the programs spoke each setting's language"
