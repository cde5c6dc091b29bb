#!/usr/bin/env bash
# The manual pages as man shows them, rendered by groff: both languages have
# the same sections in the same order; every option and command of the
# programs' --help is in both; every backslash the sources escape is shown
# (scdoc drops a lone one); troff warns of nothing; no line is wider than 80
# columns; and the Japanese pages have no half-width space beside a
# full-width mark, nor a line that begins with one. The README's usage of
# kyoyu-block is its --help's, up to the options.
# usage: ManualPagesTest.sh BUILT_PAGES_DIR SOURCE_PAGES_DIR KYOYU_BLOCK [KYOYU]
set -euo pipefail
built=$1
sources=$2
declare -A programs=([kyoyu-block]=$3)
[ $# -lt 4 ] || programs[kyoyu]=$4

source "$(dirname "$0")/../../scripts/lib/session.bash"
begin_cleanup

# Each English heading and its Japanese one.
declare -A japanese_heading=(
    [NAME]=名前 [SYNOPSIS]=書式 [DESCRIPTION]=説明 [COMMANDS]=コマンド
    [OPTIONS]=オプション ["THE BLOCK'S LIFETIME"]=ブロックの寿命
    ["EXIT STATUS"]=終了ステータス [EXAMPLES]=例
    ["WINDOWS PROGRAMS UNDER WINE"]="WINE 上の WINDOWS プログラム" ["STEAM AND PROTON"]="STEAM と PROTON"
    [ENVIRONMENT]=環境変数 [FILES]=ファイル [NOTES]=注意 ["SEE ALSO"]=関連項目
)

# render PAGE: the page as text, into $work/PAGE's name; any troff warning fails.
render() {
    local out="$work/${1//\//_}"
    LC_ALL=C.UTF-8 groff -k -man -Tutf8 -ww -P-cbou "$built/$1" >"$out.txt" 2>"$out.warnings" ||
        fail "groff could not render $1: $(cat "$out.warnings")"
    [ ! -s "$out.warnings" ] || fail "troff warns of $1: $(cat "$out.warnings")"
    echo "$out.txt"
}
# The headings: the lines at the left margin but the page's header and footer.
headings() { sed '1d;$d' "$1" | grep -v '^ ' | grep -v '^$'; }

for program in "${!programs[@]}"; do
    english=$(render "$program.1")
    japanese=$(render "ja/$program.1")

    expected=""
    while IFS= read -r heading; do
        [ -n "${japanese_heading[$heading]:-}" ] || fail "$program.1: no Japanese heading known for '$heading'"
        expected+="${expected:+$'\n'}${japanese_heading[$heading]}"
    done < <(headings "$english")
    [ "$(headings "$japanese")" = "$expected" ] ||
        fail "ja/$program.1's sections differ from $program.1's: $(diff <(echo "$expected") <(headings "$japanese") || true)"

    help=$(LC_ALL=C LANGUAGE=en "${programs[$program]}" --help)
    options=$(grep -oE -- '(^|[ ,[])--?[a-z][a-z-]*' <<<"$help" | grep -oE -- '--?[a-z][a-z-]*' | sort -u)
    [ -n "$options" ] || fail "$program --help names no option"
    # A command is a line of its own under "Commands:", two spaces in.
    commands=$(sed -n '/^Commands:/,/^$/p' <<<"$help" | grep -oE '^  [a-z]+' | tr -d ' ' || true)
    for page in "$english" "$japanese"; do
        for option in $options; do
            grep -qE -- "(^|[^a-z-])$option([^a-z-]|$)" "$page" ||
                fail "$(basename "$page") lacks $option, which $program --help gives"
        done
        for command in $commands; do
            grep -qE "^       $command( |$)" "$page" ||
                fail "$(basename "$page") has no entry for the command $command"
        done
        too_wide=$(lines_over_80_columns "$page")
        [ -z "$too_wide" ] || fail "$(basename "$page") has lines over 80 columns: $too_wide"
    done

    # Every escaped backslash before a letter in a source is shown before
    # that letter; a lone backslash there is lost.
    for source in "$sources/$program.1.scd" "$sources/ja/$program.1.scd"; do
        lone=$(grep -nP '(?<!\\)\\[A-Za-z]' "$source" || true)
        [ -z "$lone" ] || fail "$source has a backslash scdoc drops (write \\\\): $lone"
    done
    for escape in $(grep -ohP '\\\\[A-Za-z]' "$sources/$program.1.scd" | sort -u); do
        for page in "$english" "$japanese"; do
            grep -qF -- "${escape:1}" "$page" || fail "$(basename "$page") does not show $escape's ${escape:1}"
        done
    done

    stray=$(grep -nE '[、。] | [、。]|^ *[、。）」]' "$japanese" || true)
    [ -z "$stray" ] || fail "ja/$program.1 has a half-width space beside a full-width mark, or a line beginning with one: $stray"
done
# The README's first block of text after the heading "## kyoyu-block".
readme_usage=$(awk '/^## kyoyu-block$/ { section = 1 } section && /^```$/ { if (inside) exit; inside = 1; next } inside' "$sources/../../README.md")
help_usage=$(LC_ALL=C LANGUAGE=en "${programs[kyoyu-block]}" --help | sed '/^Options:$/,$d' | sed '$d')
[ "$readme_usage" = "$help_usage" ] ||
    fail "the README's usage of kyoyu-block is not its --help's: $(diff <(echo "$help_usage") <(echo "$readme_usage") || true)"
echo "manual pages: ${!programs[*]} in English and Japanese agree, and the README's usage with --help"
