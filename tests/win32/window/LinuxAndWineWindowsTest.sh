#!/usr/bin/env bash
# A Linux window and a Wine window on one block: the Linux copy, under
# LANG=ja_JP.UTF-8 and KYOYU_ENCODING=CP932, arrives first (title 1), the
# Wine copy second (title 2), and each receives the other's 東京都 as the
# same code page 932 bytes. The file cut short under both, the Wine window
# goes on; both gone, nothing is left in /dev/shm.
# usage: LinuxAndWineWindowsTest.sh SOURCE_DIR BUILD_DIR KYOYU.EXE KYOYU-BLOCK.EXE
#          KYOYU KYOYU-BLOCK (the Linux build's)
set -euo pipefail
source_dir=$1 build_dir=$2 kyoyu_exe=$3 block=$4 linux_kyoyu=$5 linux_block=$6

source "$(dirname "$0")/../../support/window/WineSession.bash"
start_x_session
# Its locale (LANG=ja_JP.UTF-8, built into the build folder) serves the
# Linux window as well.
start_wine_session
no_block || fail "someone already holds _comm8086_"

# The block's text as hex bytes: under the C locale the Linux peek prints
# them as they are.
stored() { LC_ALL=C "$linux_block" peek | tail -n +2 | head -c -1 | od -An -tx1 | tr -s ' \n' ' '; }
stored_is() { [ "$(stored)" = " $1 " ]; }
tokyo="93 8c 8b 9e 93 73"

start_window env KYOYU_ENCODING=CP932 "$linux_kyoyu" && linux_window=$window linux_pid=$pid
eventually title_is "$linux_window" 1 || fail "the Linux window's title is $(xdotool getwindowname "$linux_window")"
start_window wine "$kyoyu_exe" && wine_window=$window wine_pid=$pid
eventually title_is "$wine_window" 2 || fail "the Wine window's title is $(xdotool getwindowname "$wine_window")"

# Linux to Wine: the Linux Button1 sends Edit1's 東京都 (from the
# description); the Wine Button2 puts it into Edit2 and its Button3 writes
# both boxes.
click "$linux_window" 72 36
eventually stored_is "$tokyo" || fail "the Linux Button1 stored$(stored)"
click "$wine_window" 72 100
click "$wine_window" 72 156
eventually stored_is "$tokyo 0d 0a $tokyo 0d 0a" || fail "the Wine window received and wrote back$(stored)"
eventually message_box "$wine_pid" || fail "the Wine window showed no message box"
dismiss_box || fail "the Wine window's box stayed"

# Wine to Linux: the Linux Edit1 now says Linux, the Wine Button1 sends its
# own 東京都, and the Linux Button2 and Button3 write it back.
click "$linux_window" 216 34
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 20 "Linux"
click "$wine_window" 72 36
eventually stored_is "$tokyo" || fail "the Wine Button1 stored$(stored)"
click "$linux_window" 72 100
click "$linux_window" 72 156
eventually stored_is "4c 69 6e 75 78 0d 0a $tokyo 0d 0a" || fail "the Linux window received and wrote back$(stored)"
eventually message_box "$linux_pid" || fail "the Linux window showed no message box"
dismiss_box || fail "the Linux window's box stayed"

# Another program cuts the file short under both windows: the Wine
# window's clicks fail as failed calls do (Button3's box shows that it
# handled them), and both windows still close, the last taking the name.
truncate -s 0 /dev/shm/_comm8086_
click "$wine_window" 72 36
click "$wine_window" 72 100
click "$wine_window" 72 156
eventually message_box "$wine_pid" || fail "the Wine window died at a click after the cut"
dismiss_box || fail "the Wine window's box after the cut stayed"

close_window "$wine_window"
wait "$wine_pid" || fail "the Wine window ended with $?"
close_window "$linux_window"
wait "$linux_pid" || fail "the Linux window ended with $?"
eventually no_block || fail "the block outlived its windows"
eventually test ! -e /dev/shm/_comm8086_ || fail "/dev/shm/_comm8086_ is left behind"
echo "PASS"
