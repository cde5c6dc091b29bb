#!/usr/bin/env bash
# The portable zip: one folder holding both programs, LICENSE.txt and the
# read-mes. README.txt is plain ASCII text for Notepad (CR LF, no Markdown
# marks) and README-ja.txt is UTF-8 with a BOM, which Notepad reads as such;
# both give kyoyu-block's usage line as README.md does.
# usage: PortableZipTest.sh SOURCE_DIR ZIP
set -euo pipefail
source_dir=$1 zip=$2
source "$source_dir/scripts/lib/session.bash"
begin_cleanup
[ -f "$zip" ] || fail "no $zip: make the package target first"

python3 -m zipfile -e "$zip" "$work" || fail "cannot unpack $zip"
folder=$(basename "$zip" .zip)
[ "$(ls -A "$work")" = "$folder" ] || fail "the zip holds $(ls -A "$work" | paste -sd ' '), not one folder $folder"
[ "$(ls -A "$work/$folder" | sort | paste -sd ' ')" = "LICENSE.txt README-ja.txt README.txt kyoyu-block.exe kyoyu.exe" ] ||
    fail "the folder holds $(ls -A "$work/$folder" | paste -sd ' ')"
readme=$work/$folder/README.txt readme_ja=$work/$folder/README-ja.txt

# Every line ends in CR LF.
crlf_only() { ! tr -d '\r' <"$1" | cmp -s - "$1" && [ "$(grep -c $'\r$' "$1")" = "$(wc -l <"$1")" ]; }
for file in "$readme" "$readme_ja"; do
    crlf_only "$file" || fail "$(basename "$file") has a line that does not end in CR LF"
done
LC_ALL=C grep -q '[^ -~[:cntrl:]]' "$readme" && fail "README.txt is not plain ASCII"
[ "$(head -c3 "$readme_ja" | od -An -tx1 | tr -d ' ')" = efbbbf ] || fail "README-ja.txt does not start with a UTF-8 BOM"
iconv -f UTF-8 -t UTF-16 <"$readme_ja" >/dev/null || fail "README-ja.txt is not UTF-8"
grep -q 'インストール' "$readme_ja" || fail "README-ja.txt is not Japanese"

# Markdown's marks: code spans, emphasis, links, headings and their underlines,
# block quotes and fences.
marks=('`' '\*\*' '\]\(' '^#' '^(=+|-{3,})\r?$' '^>' '^~~~')
for file in "$readme" "$readme_ja"; do
    for mark in "${marks[@]}"; do
        ! grep -Eq -- "$mark" "$file" || fail "$(basename "$file") has the Markdown mark $mark: $(grep -Em1 -- "$mark" "$file")"
    done
done

# README.md's usage, on two lines there as in --help, is one line here.
usage=$(sed -n '/^usage: kyoyu-block \[/{N;s/^usage: //;s/\n */ /;p;q}' "$source_dir/README.md")
[ -n "$usage" ] && [[ $usage == *--encoding* ]] || fail "README.md's usage line is '$usage'"
for file in "$readme" "$readme_ja"; do
    grep -qxF "  $usage"$'\r' "$file" || fail "$(basename "$file") lacks the usage line: $usage"
done
echo "PASS"
