#!/usr/bin/env bash
# kyoyu.exe's command line, with real processes: help and the version go to
# the standard output it was given, before any window is made;
# any other argument is a usage error (Windows has no toolkit options, so
# Qt's -style is one too), from the table the Linux test shares. None of
# these touches the block.
# Run inside scripts/wine/session.sh.
#   CommandLineTest.sh WINE_RUN BUILD_DIR KYOYU_EXE KYOYU_BLOCK_EXE VERSION
set -euo pipefail
run=("$1" "$2")
kyoyu=$3 block=$4 version=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"${run[@]}" "$block" peek >/dev/null 2>&1 && fail "someone already holds _comm8086_"

help=$(cat <<'EOF'
usage: kyoyu [OPTION]...

Open a window on the shared memory block _comm8086_, which every running copy
shares; its title is its arrival number.

  -h, --help  print this help and exit
  --version   print the version and exit
EOF
)
usage_hint="Try 'kyoyu --help' for more information."

source "$(dirname "$0")/../../common/WindowCommandLineCases.bash"

# The rows both systems share, then Windows' own: Qt's options are unknown
# here, with a value or without. Windows writes each line ending in CR LF.
cases=(
    "${window_command_line_cases[@]}"
    "-style Fusion|2||kyoyu: unknown option -style"$'\n'"$usage_hint"
    "-style|2||kyoyu: unknown option -style"$'\n'"$usage_hint"
    "--platform offscreen|2||kyoyu: unknown option --platform"$'\n'"$usage_hint"
)
crlf() { sed 's/$/\r/' <<<"$1"; }

failures=()
for row in "${cases[@]}"; do
    # Split by hand: the expected texts hold newlines.
    arguments=${row%%|*} rest=${row#*|}
    status=${rest%%|*} rest=${rest#*|}
    output=${rest%%|*} error=${rest#*|}
    read -r -a words <<<"$arguments"
    # With the session's display: a Wine process started without one would
    # leave the persistent wineserver's desktop unable to make windows for
    # the suites after it.
    set +e
    "${run[@]}" "$kyoyu" "${words[@]}" >"$work/out" 2>"$work/err" </dev/null
    got=$?
    set -e
    name="kyoyu.exe $arguments"
    [ "$got" = "$status" ] || failures+=("$name: status $got, not $status ($(cat "$work/err"))")
    if [ -n "$output" ]; then wanted=$(crlf "$output"); else wanted=""; fi
    [ "$(cat "$work/out")" = "$wanted" ] || failures+=("$name: standard output: $(cat -A "$work/out")")
    if [ -n "$error" ]; then wanted=$(crlf "$error"); else wanted=""; fi
    [ "$(cat "$work/err")" = "$wanted" ] || failures+=("$name: standard error: $(cat -A "$work/err")")
    "${run[@]}" "$block" peek >/dev/null 2>&1 && failures+=("$name: the block was touched")
done
[ ${#failures[@]} -eq 0 ] || { printf '%s\n' "${failures[@]}" >&2; fail "${#failures[@]} of ${#cases[@]} cases failed"; }
echo "PASS"
