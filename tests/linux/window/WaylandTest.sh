#!/usr/bin/env bash
# Two real windows under a Wayland compositor, weston's headless backend,
# on Qt's Wayland platform: what each window told the compositor (its title,
# the arrival number, and its app id, the desktop entry's name), read from
# the protocol log (WAYLAND_DEBUG); and a text sent in one is received in the
# other. Weston takes no input from outside, so the buttons are pressed and
# the texts set and read through the accessibility bus (AT-SPI, on the
# test's own session bus), as a screen reader would. Then the toolkit's
# message boxes on the same compositor: each wide enough for Qt's own title
# bar to show its whole title (the toolkit tests' messageTitleFits).
# usage: WaylandTest.sh KYOYU KYOYU-BLOCK KYOYU-TOOLKIT-TESTS
set -euo pipefail
kyoyu=$1 block=$2 toolkit_tests=$3

source "$(dirname "$0")/../../../scripts/lib/session.bash"
begin_cleanup

"$block" peek >/dev/null 2>&1 && fail "someone already holds _comm8086_"

weston --backend=headless-backend.so --socket=kyoyu-test --no-config --idle-time=0 >"$work/weston.log" 2>&1 &
pids+=($!)
eventually test -S "$XDG_RUNTIME_DIR/kyoyu-test" || fail "weston did not start: $(cat "$work/weston.log")"
export WAYLAND_DISPLAY=kyoyu-test QT_QPA_PLATFORM=wayland

# Qt's bridge to the accessibility bus, whether or not a screen reader runs.
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1

# accessible PID COMMAND [ARG...]: the window of process PID through AT-SPI
# (Debian's Python, with its pyatspi):
#   texts            each edit box's text, one a line, in the window's order;
#   set OLD NEW      the edit box whose text is OLD gets NEW;
#   press CAPTION    presses the button of that caption.
accessible() {
    /usr/bin/python3 - "$@" <<'EOF'
import sys
import pyatspi

pid, command, arguments = int(sys.argv[1]), sys.argv[2], sys.argv[3:]

def nodes(node):
    yield node
    for child in node:
        if child is not None:
            yield from nodes(child)

apps = [app for app in pyatspi.Registry.getDesktop(0) if app is not None and app.get_process_id() == pid]
if not apps:
    sys.exit(1)
controls = list(nodes(apps[0]))
boxes = [node for node in controls if node.getRole() == pyatspi.ROLE_TEXT]
if command == "texts":
    for box in boxes:
        print(box.queryText().getText(0, -1))
elif command == "set":
    box = next(box for box in boxes if box.queryText().getText(0, -1) == arguments[0])
    sys.exit(0 if box.queryEditableText().setTextContents(arguments[1]) else 1)
elif command == "press":
    button = next(node for node in controls if node.getRole() == pyatspi.ROLE_PUSH_BUTTON and node.name == arguments[0])
    sys.exit(0 if button.queryAction().doAction(0) else 1)
EOF
}

# Starts a copy with its protocol log; sets pid and log.
start_copy() {
    log="$work/copy-$((${#pids[@]})).log"
    WAYLAND_DEBUG=1 "$kyoyu" </dev/null >"$log" 2>&1 &
    pid=$!
    pids+=("$pid")
}
# Whether the last REQUEST that the copy whose log is LOG sent its toplevel
# had ARGUMENT: told LOG REQUEST ARGUMENT.
told() { [ "$(grep -o "xdg_toplevel@[0-9]*\.$2(.*)" "$1" | tail -n1 | sed "s/^[^.]*\.//")" = "$2(\"$3\")" ]; }
reachable() { accessible "$1" texts >/dev/null 2>&1; }

start_copy && pid_a=$pid log_a=$log
eventually told "$log_a" set_title 1 || fail "the first window's titles: $(grep -o 'set_title(.*)' "$log_a")"
start_copy && pid_b=$pid log_b=$log
eventually told "$log_b" set_title 2 || fail "the second window's titles: $(grep -o 'set_title(.*)' "$log_b")"
for log in "$log_a" "$log_b"; do
    told "$log" set_app_id org.example.kyoyu || fail "app id: $(grep -o 'set_app_id(.*)' "$log")"
done
[ "$("$block" peek | head -n1)" = 2 ] || fail "the counter with two windows is $("$block" peek | head -n1)"

eventually reachable "$pid_a" || fail "the first window is not on the accessibility bus"
eventually reachable "$pid_b" || fail "the second window is not on the accessibility bus"
accessible "$pid_a" set 東京都 "ウェイランド 1" || fail "cannot set the first window's Edit1"
accessible "$pid_a" press 共有メモリへ送信 || fail "cannot press the first window's Button1"
sent() { [ "$("$block" read)" = "ウェイランド 1" ]; }
eventually sent || fail "the first window's Button1 stored '$("$block" read)'"
accessible "$pid_b" press 共有メモリから受信 || fail "cannot press the second window's Button2"
received() { [ "$(accessible "$pid_b" texts)" = $'東京都\nウェイランド 1' ]; }
eventually received || fail "the second window's boxes hold $(accessible "$pid_b" texts)"

for pid in "$pid_b" "$pid_a"; do
    kill -TERM "$pid"
    wait "$pid" || fail "a window ended with $?: $(grep -h -A3 Sanitizer "$work"/copy-*.log | head -n 20)"
done
"$block" peek >/dev/null 2>&1 && fail "the block outlived the windows"

# The rows whose box the screen holds: a Wayland client knows no place on
# the screen, so the row that checks a box kept within it is X11's alone.
"$toolkit_tests" "messageTitleFits:short, no text" "messageTitleFits:long, short text" >"$work/toolkit.log" 2>&1 ||
    fail "message boxes on Wayland: $(grep -A2 '^FAIL' "$work/toolkit.log")"
echo "PASS"
