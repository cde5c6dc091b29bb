#!/bin/sh
# Proton as Steam starts it, stood in for the tests:
#   proton VERB EXE [ARGUMENT...]
# with VERB run or waitforexitandrun runs EXE (a Linux path, as Steam gives
# it) with its arguments under this machine's Wine in the game's prefix,
# $STEAM_COMPAT_DATA_PATH/pfx (made on first use, with the caller's
# WINEARCH), and ends with its status. Proton's other verbs are refused.
set -eu
[ $# -ge 2 ] || { echo "proton: usage: proton VERB EXE [ARGUMENT...]" >&2; exit 2; }
case $1 in
    run | waitforexitandrun) ;;
    *) echo "proton: no verb $1 here" >&2; exit 2 ;;
esac
shift
: "${STEAM_COMPAT_DATA_PATH:?proton: STEAM_COMPAT_DATA_PATH is not set}"
mkdir -p "$STEAM_COMPAT_DATA_PATH/pfx"
export WINEPREFIX="$STEAM_COMPAT_DATA_PATH/pfx"
exec wine "$@"
