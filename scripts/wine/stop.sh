#!/usr/bin/env bash
# Ends the wineserver that start.sh left running for the suite (or, with
# QUORVEL_PREFIX set, for that entry's own prefix).
set -u
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
wineserver -k 2>/dev/null
echo "wine_stop: prefix $WINEPREFIX stopped"
exit 0
