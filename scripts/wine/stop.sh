#!/usr/bin/env bash
# Ends the wineserver that start.sh left running for the suite (or, with
# QUORVEL_PREFIX set, for that entry's own prefix, which then goes: a copy
# of the template made afresh each run, kept with QUORVEL_KEEP_PREFIXES=1).
set -u
here=$(dirname "${BASH_SOURCE[0]}")
source "$here/env.sh"
source "$here/prefixes.sh"
wineserver -k 2>/dev/null
[ -z "${QUORVEL_PREFIX:-}" ] || drop_prefix "$WINEPREFIX"
echo "wine_stop: prefix $WINEPREFIX stopped"
exit 0
