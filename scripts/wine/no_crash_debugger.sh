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
#
# A WoW64 prefix has the key twice: 64-bit programs read the native view,
# 32-bit ones the Wow6432Node copy. Plain `wine reg` is the 32-bit reg.exe,
# which writes only the copy, so a 64-bit crash still started winedbg (whose
# dialog and the explorer.exe it brings held a test's output open for good).
# Both views are written and read back by name; in a 32-bit prefix /reg:64
# is the one view again.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
key='HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug'
for view in 32 64; do
  wine reg add "$key" /v Debugger /t REG_SZ /d "" /f /reg:$view </dev/null
  wine reg add "$key" /v Auto /t REG_SZ /d 0 /f /reg:$view </dev/null
done
# Read back: the value must now be there, and empty, in each view.
for view in 32 64; do
  wine reg query "$key" /v Debugger /reg:$view </dev/null | tr -d '\r' | grep -Eq '^ +Debugger +REG_SZ *$' ||
    { echo "no_crash_debugger: AeDebug's Debugger is not empty in the ${view}-bit view"; exit 1; }
done
