#!/usr/bin/env bash
# The first `start` of a prefix whose server has just come up, its standard
# error a pipe: Wine's services come up for it and keep that pipe for as
# long as they run, so start must say so there, naming the way out; a
# second piped start, the services running, returns and says nothing of
# it. Run for the 64-bit build, where Debian's wine hands a 64-bit program
# on through start.exe, the command's first program (device_commands has
# the 32-bit case in a prefix made by wineboot). The prefix is a copy of the
# suite's template, with no server running yet.
set -uo pipefail
bin=${1:?folder of quorvel_device.exe} template=${2:?the suite prefix template} prefix=${3:?prefix to make}
here=$(dirname "${BASH_SOURCE[0]}")
source "$here/../../scripts/wine/env.sh"
source "$here/../../scripts/wine/prefixes.sh"
export WINEPREFIX=$prefix XDG_RUNTIME_DIR="$prefix-xdg-runtime"
work=$(mktemp -d)
trap 'wine "$bin/quorvel_device.exe" stop >/dev/null 2>&1; drop_prefix "$prefix"; rm -rf "$work"' EXIT
prefix_from "$template" "$prefix" || exit 1
mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
# The server alone, its output elsewhere: the services are the start's.
wineserver -p </dev/null >/dev/null 2>&1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
warning="this command started Wine's services"

# The reader stops at the line naming the way out; without it, it would
# wait for the services, and the limit ends it (exit 124).
timeout 60 bash -c "wine '$bin/quorvel_device.exe' start 2>&1 >'$work/first' </dev/null |
  sed '/wineserver -p/q' >'$work/warned'"; rc=$?
grep -qF "plugged in" "$work/first" || fail "first start ($WINEARCH): not plugged in: $(cat "$work/first")"
grep -qF "$warning" "$work/warned" && grep -qF "wineserver -p; wine cmd /c exit" "$work/warned" ||
  fail "first start ($WINEARCH), its standard error a pipe: no warning that Wine's services hold it (exit $rc)"
timeout 30 wine "$bin/quorvel_device.exe" stop >/dev/null 2>&1 </dev/null || fail "stop after the first start"

timeout 30 bash -c "wine '$bin/quorvel_device.exe' start 2>&1 </dev/null | cat >'$work/piped'"; rc=$?
[ "$rc" -eq 0 ] && grep -qF "plugged in" "$work/piped" ||
  fail "start 2>&1 | cat with the services running: exit $rc (124: still waiting after 30 s): $(cat "$work/piped")"
grep -qF "$warning" "$work/piped" && fail "start 2>&1 | cat warned with the services running: $(cat "$work/piped")"
timeout 30 wine "$bin/quorvel_device.exe" stop >/dev/null 2>&1 </dev/null || fail "stop after the second start"

[ "$failures" -eq 0 ] || { echo "first start: $failures failed"; exit 1; }
echo "first start ($WINEARCH): warned with its standard error a pipe, silent once the services ran"
echo "first start: all passed"
