#!/usr/bin/env bash
# Runs a window test apart from the user's desktop and from every other run:
#   - in a mount namespace of its own with a /dev/shm of its own, so the
#     block "_comm8086_" there is the test's alone: a user's kyoyu, or another
#     run beside it, neither disturbs it nor is touched;
#   - with a HOME and an XDG_RUNTIME_DIR of its own (what Qt, fontconfig,
#     Mesa, dbus-launch and the accessibility bus write lands there), removed
#     afterwards, and the XDG folders in that HOME, named outright: the bus
#     daemon finds its services from the user's entry, not from HOME;
#   - with no display but the ones the test starts;
#   - on a session bus of its own (dbus-run-session), on which at-spi2-core
#     starts the accessibility bus, or with none (--no-session-bus).
# It ends with the test's status, or 77 (skipped) where no mount namespace
# can be had.
# usage: PrivateSessionRun.sh [--no-session-bus] COMMAND [ARG...]
set -euo pipefail
source "$(dirname "$0")/../../../scripts/lib/session.bash"
enter_private_shm "$0" "$@" || { echo "no private mount namespace here: skipped"; exit 77; }

bus=(dbus-run-session --)
if [ "${1:-}" = --no-session-bus ]; then
    bus=()
    shift
fi

session=$(mktemp -d)
trap 'rm -rf "$session"' EXIT
mkdir "$session/home"
mkdir -m 700 "$session/runtime"
unset DISPLAY WAYLAND_DISPLAY XAUTHORITY DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS
export HOME="$session/home" XDG_RUNTIME_DIR="$session/runtime"
export XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache" XDG_DATA_HOME="$HOME/.local/share" \
    XDG_STATE_HOME="$HOME/.local/state"
"${bus[@]}" "$@"
