#!/bin/sh
# Steam's wrappers of a game's command, stood in for the tests under their
# names: reaper (SteamLaunch AppId=N -- COMMAND), steam-launch-wrapper
# (-- COMMAND) and the Steam Linux Runtime's _v2-entry-point
# (--verb=VERB -- COMMAND). Its own arguments go up to the first --; then
# COMMAND runs in its place.
while [ $# -gt 0 ] && [ "$1" != -- ]; do shift; done
[ $# -gt 1 ] || { echo "$0: no -- COMMAND" >&2; exit 2; }
shift
exec "$@"
