#!/usr/bin/env bash
# One test of quorvel_add_device_test (QuorvelTesting.cmake): in a Wine
# prefix of its own, plugs in the kit's virtual device, runs the test
# program under crash_watch with its limit, unplugs, and judges by
# crash_watch's verdict and the device's end. On failure it says why and
# prints the device's log.
#
#   quorvel_device_test.sh --name NAME --prefix DIR --wine-arch win32|win64
#       --tools DIR --work DIR --timeout SECONDS [--script FILE]
#       [--device-option OPTION]... [--directory DIR] -- PROGRAM [ARGUMENTS...]
#
# Its last line is "quorvel_device_test: passed: NAME" or
# "quorvel_device_test: failed: NAME: why"; the CTest entry passes on the
# first. The program's own exit status is not enough under Wine: a program
# that crashes as it exits (in a DLL's detach, say) can end with status 0,
# which crash_watch calls a crash.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

name='' prefix='' wine_arch='' tools='' work='' limit='' script='' directory=''
device_options=()
while [ $# -gt 0 ]; do
  case "$1" in
    --name) name=$2; shift 2 ;;
    --prefix) prefix=$2; shift 2 ;;
    --wine-arch) wine_arch=$2; shift 2 ;;
    --tools) tools=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --timeout) limit=$2; shift 2 ;;
    --script) script=$2; shift 2 ;;
    --device-option) device_options+=("$2"); shift 2 ;;
    --directory) directory=$2; shift 2 ;;
    --) shift; break ;;
    *) echo "quorvel_device_test: unknown argument '$1'"; exit 2 ;;
  esac
done
[ $# -gt 0 ] || { echo "quorvel_device_test: no program given"; exit 2; }

log="$work/device.log"
output="$work/output"
device="$tools/quorvel_device.exe"
watch="$tools/crash_watch.exe"
plugged=0

say() { echo "quorvel_device_test: $*"; }

# Each step is bounded; a loaded two-core machine takes a few seconds for
# what takes one here, and a new prefix up to a minute or two.
PREFIX_SECONDS=300
DEVICE_SECONDS=60
# How long the device may take to be gone, its log complete, after stop.
UNPLUG_MS=20000

# The device's log as it stands once the device is gone, so that the reader
# sees what the program sent and what it was given.
show_log() {
  if [ ! -s "$log" ]; then
    echo "---- the virtual device's log ($log) is empty ----"
    return
  fi
  local lines
  lines=$(wc -l <"$log")
  echo "---- the virtual device's log ($log, $lines lines) ----"
  if [ "$lines" -gt 400 ]; then
    echo "(the first $((lines - 400)) lines left out)"
  fi
  tail -n 400 "$log" | tr -d '\r'
  echo "---- end of the log ----"
}

# The device's commands are bounded by their own time-outs: start waits 60 s
# at most for the device to plug in, stop 10 s for it to unplug, wait its
# --timeout.
device_command() { wine "$device" "$@" </dev/null; }
# Another Windows command of the harness's own (reg, the device's picture),
# run by the runner as the test program is: crash_watch ends it once
# SECONDS have passed.
run_bounded() { wine "$watch" --limit "$1" "${@:2}" </dev/null; }

# The device unplugged and its log complete: `stop` unplugs it (a script's
# own `unplug after ...` may have done so already), `wait` returns once it
# is gone and its last log line written.
unplug() {
  [ "$plugged" -eq 1 ] || return 0
  plugged=0
  device_command stop >"$work/stop" 2>&1 ||
    { say "the virtual device did not unplug: $(tr -d '\r' <"$work/stop")"; return 1; }
  device_command wait --timeout "$UNPLUG_MS" >"$work/wait" 2>&1 ||
    { say "the virtual device did not end cleanly: $(tr -d '\r' <"$work/wait")"; return 1; }
  # A device that died (killed, or crashed) wrote no unplug line last; the
  # next command only removes what it left registered.
  tail -n 1 "$log" | tr -d '\r' | grep -qE '^ *[0-9.]+ unplugged: ' ||
    { say "the virtual device died during the test: its log does not end with its unplug"; return 1; }
}

finish() {
  unplug >/dev/null 2>&1
  # Whatever the program left running in the prefix ends with its server.
  wineserver -k 2>/dev/null
}

# The device's log drawn beside it as a page, named before the verdict:
# once the device was started (start is its command line), when it logged.
picture() {
  [ -n "${start:-}" ] && [ -s "$log" ] || return 0
  run_bounded "$DEVICE_SECONDS" "$device" picture "Z:$log" "Z:${log%.log}.html" >"$work/picture" 2>&1 &&
    say "picture of the exchange: ${log%.log}.html" || say "no picture of the exchange: $(tr -d '\r' <"$work/picture")"
}

fail() {
  picture
  say "failed: $name: $*"
  exit 1
}

command -v wine >/dev/null || fail "no wine on PATH (Debian: wine, with wine32 for 32-bit programs and wine64 for 64-bit ones)"
[ -f "$device" ] || fail "the kit has no $device"
[ -f "$watch" ] || fail "the kit has no $watch"

mkdir -p "$work" "$prefix"
rm -f "$log" "$output"
export WINEPREFIX=$prefix WINEARCH=$wine_arch
# Wine's own diagnostics would bury the program's output; no Mono or Gecko
# installers for a prefix of console programs; a runtime folder of the
# prefix's own, so that Wine 10's Wayland driver finds one and reaches no
# desktop session's compositor.
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" XDG_RUNTIME_DIR="$prefix-xdg-runtime"
mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
trap finish EXIT

# One server for the whole test, its output away from CTest's pipe: the
# server and the services wineboot starts outlive the commands that start
# them, and would hold that pipe open.
wineserver -p </dev/null >>"$work/prefix.log" 2>&1
if [ ! -f "$prefix/system.reg" ]; then
  say "making the Wine prefix $prefix ($wine_arch)"
fi
# prefix_failed WHAT: the end of wineboot's output with the reason, then fail.
prefix_failed() {
  say "wineboot's last lines ($work/prefix.log):"
  tail -n 20 "$work/prefix.log" | tr -d '\r' | sed 's/^/    /'
  fail "the Wine prefix $prefix $1"
}
# wineboot makes the prefix, before any program of the kit can run in it:
# waited for PREFIX_SECONDS at most, after which it is ended, with every
# Wine process of the prefix (wineserver -k), and answers 124.
boot() {
  wineboot </dev/null >>"$work/prefix.log" 2>&1 &
  local booting=$! waited=0
  while kill -0 "$booting" 2>/dev/null && [ "$waited" -lt "$PREFIX_SECONDS" ]; do
    sleep 1
    waited=$((waited + 1))
  done
  if kill -0 "$booting" 2>/dev/null; then
    wineserver -k 2>/dev/null
    kill "$booting" 2>/dev/null
    wait "$booting"
    return 124
  fi
  wait "$booting"
}
boot
status=$?
# A wineboot that failed at once under load (a process Wine could not
# start) gets one more try; one that ran out of time does not.
if [ "$status" -ne 0 ] && [ "$status" -ne 124 ]; then
  say "wineboot ended with status $status; trying once more"
  boot
  status=$?
fi
case $status in
  0) ;;
  124) prefix_failed "did not start within $PREFIX_SECONDS s" ;;
  *) prefix_failed "did not start: wineboot ended with status $status" ;;
esac
# A crash starts no winedbg (which, with a display, opens a dialog and
# waits): only an empty Debugger value makes Wine start nothing. A WoW64
# prefix keeps the key twice, one view for each architecture.
if [ ! -f "$prefix/.quorvel-no-crash-debugger" ]; then
  key='HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug'
  for view in 32 64; do
    run_bounded "$DEVICE_SECONDS" reg add "$key" /v Debugger /t REG_SZ /d "" /f /reg:$view >>"$work/prefix.log" 2>&1 &&
      run_bounded "$DEVICE_SECONDS" reg add "$key" /v Auto /t REG_SZ /d 0 /f /reg:$view >>"$work/prefix.log" 2>&1 ||
      fail "could not turn off Wine's crash debugger in $prefix (see $work/prefix.log)"
  done
  touch "$prefix/.quorvel-no-crash-debugger"
fi

# Z: is the Unix root in every prefix: the device opens the files by these
# names whatever its current folder.
start=(start --log "Z:$log")
[ -z "$script" ] || start+=(--script "Z:$script")
start+=("${device_options[@]}")
# start's output to a file: the device it leaves running keeps it open.
if ! device_command "${start[@]}" >"$work/start" 2>&1; then
  fail "the virtual device did not plug in: $(tr -d '\r' <"$work/start")"
fi
plugged=1

[ -z "$directory" ] || cd "$directory" || fail "no folder $directory"
# For a program that plugs the device in again itself (a test of its
# unplug handling): the device, its log (for --log-append) and its script,
# by Windows names.
export QUORVEL_DEVICE="Z:$device" QUORVEL_DEVICE_LOG="Z:$log" QUORVEL_DEVICE_SCRIPT=${script:+Z:$script}
# The program runs as the suite's programs run (quorvel_watch.sh): under
# crash_watch, which calls its crashes, ends it after --limit seconds and
# says the verdict; --until-exit: the test ends with its program, whatever
# it left running (a device it plugged in again), which the unplug below
# ends.
source "$here/quorvel_watch.sh"
quorvel_watch "$output" "$watch" --until-exit --limit "$limit" -- "$@"

unplugged=0
unplug || unplugged=1

program=$(basename "$1")
verdict=$(tr -d '\r' <"$output" | grep -E '^crash_watch: (passed|failed): ' | tail -n 1)
case $verdict in
  "crash_watch: passed: "*) ;;
  "crash_watch: failed: "*) show_log; fail "${verdict#crash_watch: failed: }" ;;
  *) show_log; fail "$program ended with status $status, and crash_watch gave no verdict" ;;
esac
if [ "$unplugged" -ne 0 ]; then
  show_log
  fail "the virtual device did not unplug cleanly"
fi
say "passed: $name"
