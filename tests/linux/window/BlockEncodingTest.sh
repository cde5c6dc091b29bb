#!/usr/bin/env bash
# A Linux copy that shares the block with Windows programs of code page 932
# under Wine: a real window under LANG=ja_JP.UTF-8 and KYOYU_ENCODING=CP932
# stores what it sends as code page 932 bytes, "?" for a character the page
# lacks, and receives the page's bytes that kyoyu-block wrote as their
# characters. An encoding that iconv does not know, or a blank name, ends
# the program at once, with one line that says so.
# usage: BlockEncodingTest.sh KYOYU KYOYU-BLOCK
set -euo pipefail
kyoyu=$1 block=$2

source "$(dirname "$0")/../../support/window/XSession.bash"

"$block" peek >/dev/null && fail "someone already holds _comm8086_"

# A name iconv does not know, and one it would take for the locale's own
# encoding (a blank).
for bad in "NOPE:iconv knows no such encoding (iconv -l lists them)" " :the name contains a blank"; do
    name=${bad%%:*} why=${bad#*:}
    status=0
    complaint=$(KYOYU_ENCODING=$name "$kyoyu" 2>&1 >/dev/null) || status=$?
    [ "$status" = 1 ] || fail "KYOYU_ENCODING='$name': the window ended with $status"
    [ "$complaint" = "kyoyu: bad KYOYU_ENCODING '$name': $why" ] || fail "KYOYU_ENCODING='$name': the window said: $complaint"
    "$block" peek >/dev/null && fail "KYOYU_ENCODING='$name': the window joined the block"
done

# The Japanese locale, built for this test alone.
export LOCPATH=$work/locale
build_locale ja_JP
export LANG=ja_JP.UTF-8
unset LC_ALL

start_x_server
# A keyboard with é on a key of its own (French), set before the window reads
# the keymap: xdotool types a character the keymap lacks by binding it to a
# spare key for that one keystroke and unbinding it at once, and a window
# that reads the keymap again only after the unbinding gets no character.
setxkbmap -layout fr || fail "cannot set the French keyboard (package xkb-data)"

# The block's text as hex bytes: under the C locale peek prints them as they are.
stored() { LC_ALL=C "$block" peek | tail -n +2 | head -c -1 | od -An -tx1 | tr -s ' \n' ' '; }
stored_is() { [ "$(stored)" = " $1 " ]; }
title_is() { [ "$(xdotool getwindowname "$window")" = "$1" ]; }
# x y: a left click at a point of the window's client area.
click() { xdotool windowfocus --sync "$window" mousemove --window "$window" "$1" "$2" click 1; }

start_window env KYOYU_ENCODING=CP932 "$kyoyu"
eventually title_is 1 || fail "the window's title is $(xdotool getwindowname "$window")"

# Button1 sends Edit1's 東京都, from the window's description.
click 72 36
eventually stored_is "93 8c 8b 9e 93 73" || fail "Button1 stored$(stored)"

# Typed into Edit1: code page 932 has no é.
click 216 34
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 20 "café"
click 72 36
eventually stored_is "63 61 66 3f" || fail "the typed text was stored as$(stored)"

# Button2 receives 大阪府 into Edit2; Button3 then writes both boxes, so the
# block shows what Edit2 holds.
"$block" --encoding CP932 write 大阪府
stored_is "91 e5 8d e3 95 7b" || fail "kyoyu-block stored$(stored)"
click 72 100
click 72 156
eventually stored_is "63 61 66 3f 0d 0a 91 e5 8d e3 95 7b 0d 0a" || fail "Button3 stored$(stored)"
[ "$("$block" --encoding CP932 read)" = $'caf?\r\n大阪府\r' ] || fail "kyoyu-block read $("$block" --encoding CP932 read | od -c)"
eventually message_box "$pid" || fail "Button3 showed no message box"
dismiss_box || fail "the box stayed"

kill -TERM "$pid"
wait "$pid" || fail "the window ended with $?"
"$block" peek >/dev/null && fail "the block outlived the window"
echo "PASS"
