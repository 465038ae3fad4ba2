# quorvel_watch OUTPUT WATCH [CRASH_WATCH OPTIONS...] -- PROGRAM [ARGUMENTS...]:
# runs PROGRAM under Wine as the debuggee of WATCH (the kit's crash_watch.exe,
# which calls its crashes, ends it at its --limit and prints the run's
# verdict), its output and crash_watch's written into OUTPUT and passed on
# as it grows; sets status to crash_watch's exit status. Sourced by the
# suite's runner (scripts/wine/run.sh) and by quorvel_add_device_test's
# (quorvel_device_test.sh), so that both run a program the one way.
#
# quorvel_relay OUTPUT COMMAND...: COMMAND's output written into OUTPUT and
# passed on as it grows; status set to its exit status. crash_watch passes
# its program's output on itself, but into a file, not into the caller's
# pipe: every process Wine starts gets the Unix descriptors of the one that
# started it, whatever pipe the Windows side handed it, so what a program
# leaves running (a device it plugged in, a crash dialog's explorer.exe)
# holds crash_watch's own output open (a pipe read after `quorvel_device
# start` under crash_watch stayed open until the device ended). Held, the
# file costs nothing, and CTest does not wait on it past the test's
# time-out. stdin from /dev/null: nothing under Wine waits on the terminal.
quorvel_relay() {
  local output=$1; shift
  : >"$output"
  "$@" </dev/null >"$output" 2>&1 &
  local running=$!
  tail -s 0.2 -n +1 -f --pid="$running" "$output" &
  local passing_on=$!
  wait "$running"
  status=$?
  wait "$passing_on"
}

quorvel_watch() {
  local output=$1 watch=$2 options=()
  shift 2
  while [ $# -gt 0 ] && [ "$1" != -- ]; do options+=("$1"); shift; done
  shift
  quorvel_relay "$output" wine "$watch" "${options[@]}" "$@"
  # Debian's wine hands a 64-bit program on through start.exe, which under
  # load now and then answers "ShellExecuteEx failed: Internal error." and
  # starts nothing (crash_watch never said a word): one more try, said on
  # standard error.
  local refused
  refused=$(tr -d '\r' <"$output" | grep -m1 '^ShellExecuteEx failed')
  if [ "$status" -ne 0 ] && [ -n "$refused" ] && ! tr -d '\r' <"$output" | grep -q '^crash_watch: '; then
    echo "quorvel_watch: wine did not start $(basename "$watch") ($refused); trying once more" >&2
    quorvel_relay "$output" wine "$watch" "${options[@]}" "$@"
  fi
}
