#!/usr/bin/env bash
# Runs the examples against the virtual device, plugged in with `start` as
# a user would, and checks what each one printed.
set -uo pipefail
bin=${1:?folder of the examples, Quorvel.DLL and quorvel_device.exe}
work=$(mktemp -d)
trap 'wine "$bin/quorvel_device.exe" stop >/dev/null 2>&1; rm -rf "$work"' EXIT
failures=0

wine "$bin/quorvel_device.exe" start >"$work/start" 2>&1 </dev/null ||
  { echo "FAIL: quorvel_device start: $(cat "$work/start")"; exit 1; }
while IFS='|' read -r program last_line; do
  # Under crash_watch, as run.sh runs programs: a crash Wine lets pass (in
  # the DLL's detach as the example exits) still ends it with a status.
  # Judged by what the program writes to its standard output: Wine's own
  # messages go to standard error, shown only when the program failed.
  # Each ends in well under a second, in a few on two loaded cores: a hung
  # one (a read whose time-out never ends it) is ended, and named.
  # crash_watch's --limit ends a hung one, and names it on stderr.
  wine "$bin/crash_watch.exe" --limit 20 "$bin/$program.exe" >"$work/out" 2>"$work/err" </dev/null; rc=$?
  [ "$rc" -eq 124 ] && echo "examples: $program.exe still running after 20 s: ended" >>"$work/out"
  if [ "$rc" -ne 0 ] || [ "$(tail -n 1 "$work/out" | tr -d '\r')" != "$last_line" ]; then
    echo "FAIL: $program (exit $rc):"; sed 's/^/  /' "$work/out"; sed 's/^/  stderr: /' "$work/err"
    failures=$((failures + 1))
  else
    echo "$program: $last_line"
  fi
done <<'TABLE'
exchange|ReadPort1: 5 bytes received: hello
load_at_run_time|ReadPort1 (ordinal 1): 5 bytes received: hello
TABLE
[ "$failures" -eq 0 ] && echo "examples: all passed"
