#!/usr/bin/env bash
# Turns off Wine's crash handling in the prefix: a program that faults then
# just ends, with Wine's one-line "Unhandled ..." message on stderr.
#
# A new prefix has AeDebug's Debugger set to "winedbg --auto %ld %ld" with
# Auto 1, so every crash starts winedbg, which dumps for a while and, with a
# display, opens a dialog and waits. Wine 8.0 also falls back to winedbg when
# the Debugger value is missing, and it ignores Auto 0 without a dialog to
# show; only an empty Debugger value makes it start nothing (its attempt to
# start "" fails, and the faulting process is ended at once).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
key='HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug'
wine reg add "$key" /v Debugger /t REG_SZ /d "" /f </dev/null
wine reg add "$key" /v Auto /t REG_SZ /d 0 /f </dev/null
# Read back: the value must now be there, and empty.
wine reg query "$key" /v Debugger </dev/null | tr -d '\r' | grep -Eq '^ +Debugger +REG_SZ *$' ||
  { echo "no_crash_debugger: AeDebug's Debugger is not empty"; exit 1; }
