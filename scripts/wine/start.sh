#!/usr/bin/env bash
# Creates the suite's Wine prefix on first use and starts one wineserver that
# stays up until stop.sh: each Wine process would otherwise start its own,
# which costs about half a second a program.
set -euo pipefail
here=$(dirname "${BASH_SOURCE[0]}")
source "$here/env.sh"
mkdir -p "$WINEPREFIX"
# The server and the services wineboot starts outlive this script: they must
# not hold its output open, or whoever reads it waits for them.
log="$WINEPREFIX/start.log"
# Answers 2 when the prefix's server is already up, as after an earlier run.
wineserver -p </dev/null >>"$log" 2>&1 || true
[ -f "$WINEPREFIX/system.reg" ] || echo "creating Wine prefix $WINEPREFIX"
# Starting the prefix here also starts its services (services.exe and the
# device hosts) with their output sent to the log; started by the first test
# program instead, they would keep that program's output pipe open.
wineboot </dev/null >>"$log" 2>&1
bash "$here/no_crash_debugger.sh" >>"$log" 2>&1
echo "wine_start: prefix $WINEPREFIX ready"
