#!/usr/bin/env bash
# What a screen reader finds of a real window through AT-SPI, on the test's
# own session bus with the accessibility bus that at-spi2-core starts on it:
# the window is a frame named by its title (the arrival number) and
# described by the form's caption, each edit box is named after what it holds, each button by its caption; an edit box's text,
# set through AT-SPI as a screen reader's user may, is one attribute run from
# its first character to its last, which is how Orca reads the line whole.
# A screen reader turns the toolkits' bridges on as Orca does, through
# org.a11y.Status.ScreenReaderEnabled.
# usage: AccessibilityTest.sh KYOYU ACCESSIBLE_TREE TEXT_RUNS
set -euo pipefail
kyoyu=$1
tree=$2
text_runs=$3

source "$(dirname "$0")/../../support/window/XSession.bash"
start_x_server

dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
    string:org.a11y.Status string:ScreenReaderEnabled variant:boolean:true >/dev/null ||
    fail "no accessibility bus on the session bus (package at-spi2-core)"

# One table: each copy's tree, the controls in the description's order.
expected_tree() {
    cat <<TREE
frame|$1|共有メモリのテスト
  text|送信するテキスト|
  text|受信したテキスト|
  push button|共有メモリへ送信|
  push button|共有メモリから受信|
  push button|複数のデータ|
TREE
}

tree_of() { PYTHONIOENCODING=utf-8 "$tree" "$1" 2>>"$work/tree.log"; }
for arrival in 1 2; do
    start_window "$kyoyu"
    tree_is() { [ "$(tree_of "$pid")" = "$(expected_tree "$arrival")" ]; }
    eventually tree_is || fail "copy $arrival's accessible tree is:
$(tree_of "$pid")
not:
$(expected_tree "$arrival")
$(cat "$work/tree.log")"
done

# Each text, and the run that each of its characters is reported in.
for text in 東京都 Tokyo a ""; do
    expected=$text
    for ((offset = 0; offset < ${#text}; offset++)); do expected+="|0-${#text}"; done
    runs=$(PYTHONIOENCODING=utf-8 "$text_runs" "$pid" 送信するテキスト "$text" 2>>"$work/tree.log")
    [ "$runs" = "$expected" ] || fail "Edit1 given '$text' reads as '$runs', not '$expected': $(cat "$work/tree.log")"
done
echo "PASS"
