#!/usr/bin/env bash
# Runs one program of the test suite in the suite's Wine prefix: a Windows
# program (.exe) under Wine, as the debuggee of the build's crash_watch.exe,
# which reports every crash in it and in what it starts (a crash that Wine
# would let pass in silence, in a DLL's detach or in a child, included);
# anything else (a check script) as it is.
#
# ctest passes a test only on the program's own closing line, never on the
# exit code alone, because a program that crashes under Wine can still end
# with status 0. The status is printed all the same when it is not 0, so that
# a test's output says how the program ended.
#
# The program writes into a file of its own, which this script passes on as
# it grows: whatever the program leaves behind (a process it started, a
# crash dialog's explorer.exe) then holds that file, not ctest's pipe, which
# ctest would otherwise wait on past the entry's time-out. QUORVEL_DEADLINE
# (seconds; ctest sets it a little inside the entry's time-out) ends the
# program and what it started, so that the entry says what hung instead of
# only timing out. QUORVEL_SILENCE (seconds) ends a Windows program that
# stops printing for that long.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
program=${1:?usage: run.sh PROGRAM [ARGUMENTS...]}
shift
watch="$(dirname "$WINEPREFIX")/bin/crash_watch.exe"
[ -f "$watch" ] || { echo "run.sh: no $watch: build it first"; exit 1; }
output=$(mktemp "$(dirname "$WINEPREFIX")/run-output.XXXXXX")
trap 'rm -f "$output"' EXIT
# stdin from /dev/null: nothing under Wine waits on the terminal. timeout
# puts the program in a process group of its own and ends the whole group.
case "$program" in
  *.exe) timeout -k 10 "${QUORVEL_DEADLINE:-0}" wine "$watch" "$program" "$@" </dev/null >"$output" 2>&1 & ;;
  *) timeout -k 10 "${QUORVEL_DEADLINE:-0}" "$program" "$@" </dev/null >"$output" 2>&1 & ;;
esac
running=$!
# Reads to the end of the file once the program has ended.
tail -s 0.2 -n +1 -f --pid="$running" "$output" &
passing_on=$!
# A Windows program that prints nothing for QUORVEL_SILENCE seconds is
# ended, and named: a test program's own watchdog names a test that runs
# too long, but a process that is wedged as a whole (its watchdog's thread
# included) only goes quiet. Checked five times a second, so that a program
# that ends is not kept waiting; the limit is well above the longest
# silence of a test program under load (docs/testing.md).
silence=${QUORVEL_SILENCE:-0}
case "$program" in *.exe) ;; *) silence=0 ;; esac
changed=$SECONDS size=0 quiet=""
while [ "$silence" -gt 0 ] && kill -0 "$running" 2>/dev/null; do
  sleep 0.2
  now=$(stat -c %s "$output" 2>/dev/null || echo 0)
  if [ "$now" != "$size" ]; then
    size=$now changed=$SECONDS
  elif [ $((SECONDS - changed)) -ge "$silence" ]; then
    quiet=yes
    # timeout leads the program's process group: end all of it.
    kill -TERM -- "-$running" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$running" 2>/dev/null || break; sleep 0.1; done
    kill -KILL -- "-$running" 2>/dev/null
    break
  fi
done
wait "$running"
status=$?
wait "$passing_on"
if [ -n "$quiet" ]; then
  echo "run.sh: $(basename "$program") printed nothing for ${silence} s: ended"
elif [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
  echo "run.sh: $(basename "$program") still running after ${QUORVEL_DEADLINE} s: ended"
fi
# A process whose Wine side dies of a signal (no Windows exception: neither
# crash_watch nor the program's crash report sees it) ends with status 0,
# its output cut short. For a GoogleTest program, the test it was in says so.
if [ "$status" -eq 0 ]; then
  unfinished=$(tr -d '\r' <"$output" | awk '/^\[ RUN      \] / { test = $4 }
    /^\[       OK \] |^\[  FAILED  \] |^\[  SKIPPED \] / { if ($4 == test) test = "" }
    END { print test }')
  [ -z "$unfinished" ] ||
    echo "run.sh: $(basename "$program") ended with status 0 in $unfinished, which never finished: its process died under Wine"
fi
[ "$status" -eq 0 ] || echo "run.sh: $(basename "$program") ended with status $status"
exit "$status"
