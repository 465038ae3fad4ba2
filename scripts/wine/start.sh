#!/usr/bin/env bash
# Creates the suite's Wine prefix on first use and starts one wineserver that
# stays up until stop.sh: each Wine process would otherwise start its own,
# which costs about half a second a program.
#
# With QUORVEL_PREFIX set, the prefix is an entry's own (env.sh names it): a
# copy of the suite's prefix as it was first made (wineprefix.template,
# which no server runs in), made afresh each run. A prefix has a wineserver
# of its own, and so named pipes of its own: an entry there can plug the
# virtual device in while others do the same in theirs.
set -euo pipefail
here=$(dirname "${BASH_SOURCE[0]}")
source "$here/env.sh"
template="$(dirname "$WINEPREFIX")/wineprefix.template"
log="$WINEPREFIX.start.log"
if [ -n "${QUORVEL_PREFIX:-}" ]; then
  [ -f "$template/system.reg" ] || { echo "start.sh: no $template: wine_start makes it"; exit 1; }
  wineserver -k 2>/dev/null || true
  bash "$here/clone_prefix.sh" "$template" "$WINEPREFIX"
fi
mkdir -p "$WINEPREFIX"

# A 32-bit prefix's system32 and a WoW64 prefix's syswow64 hold the same
# 32-bit DLLs, copied there by each wineboot (518 of their 532 MB were the
# same bytes): with the other architecture's suite prefix made
# (QUORVEL_OTHER_SUITE_PREFIX), each such DLL of the two prefixes and their
# templates becomes one file, hard links to it in all four. Wine only reads
# them, as it does the links clone_prefix.sh makes.
share_32_bit_dlls() {
  local other=${QUORVEL_OTHER_SUITE_PREFIX:-} mine=system32 theirs=syswow64
  [ -n "$other" ] && [ -f "$other.template/system.reg" ] || return 0
  [ "$WINEARCH" = win64 ] && mine=syswow64 theirs=system32
  # The other suite may be copying its template right now (clone_prefix.sh
  # holds its lock shared): both templates' locks, always in the same order,
  # so that the two suites' starts never wait on each other in a circle.
  local first second
  { read -r first; read -r second; } < <(printf '%s\n' "$template.lock" "$other.template.lock" | sort)
  (
    exec 8>"$first" 7>"$second"
    flock -x 8
    flock -x 7
    hardlink -q -t "$WINEPREFIX/drive_c/windows/$mine" "$template/drive_c/windows/$mine" \
      "$other/drive_c/windows/$theirs" "$other.template/drive_c/windows/$theirs"
  ) >>"$log" 2>&1 || true
}
# The server and the services wineboot starts outlive this script: they must
# not hold its output open, or whoever reads it waits for them.
# Answers 2 when the prefix's server is already up, as after an earlier run.
wineserver -p </dev/null >>"$log" 2>&1 || true
[ -f "$WINEPREFIX/system.reg" ] || echo "creating Wine prefix $WINEPREFIX"
# Starting the prefix here also starts its services (services.exe and the
# device hosts) with their output sent to the log; started by the first test
# program instead, they would keep that program's output pipe open.
wineboot </dev/null >>"$log" 2>&1
bash "$here/no_crash_debugger.sh" >>"$log" 2>&1
if [ -z "${QUORVEL_PREFIX:-}" ] && [ ! -f "$template/system.reg" ]; then
  # The template is taken with no server running, so that the registry on
  # disk is whole (the server writes it as it exits), before any entry has
  # plugged a device in; then the server and services start again.
  wineserver -k </dev/null >>"$log" 2>&1 || true
  wineserver -w </dev/null >>"$log" 2>&1 || true
  bash "$here/clone_prefix.sh" "$WINEPREFIX" "$template"
  share_32_bit_dlls
  wineserver -p </dev/null >>"$log" 2>&1 || true
  wineboot </dev/null >>"$log" 2>&1
fi
echo "wine_start: prefix $WINEPREFIX ready"
