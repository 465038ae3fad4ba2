#!/usr/bin/env bash
# Ends the wineserver that start.sh left running for the suite.
set -u
: "${WINEPREFIX:?the test environment sets WINEPREFIX}"
wineserver -k 2>/dev/null
exit 0
