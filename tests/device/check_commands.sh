#!/usr/bin/env bash
# The virtual device's commands as a user types them, in a prefix of their
# own that starts fresh, so that `start` is also the first Wine program the
# prefix ever runs: start, status, stop; a second device refused; option
# errors; the banner of each mode; wait, and status through a timed unplug;
# Ctrl-C; and a device that died (killed, or its wineserver ended) cleaned
# up by the next command.
set -uo pipefail
bin=${1:?folder of quorvel_device.exe and the example programs}
prefix=${2:?a Wine prefix of this test alone}
# The suite's Wine settings, with a prefix of its own.
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/wine/env.sh"
export WINEPREFIX=$prefix
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
work=$(mktemp -d)
# A device the checks left running would hold the prefix's server.
# The prefix goes with it, unless QUORVEL_KEEP_PREFIXES=1 (prefixes.sh).
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/wine/prefixes.sh"
trap 'wine "$bin/quorvel_device.exe" stop >/dev/null 2>&1; drop_prefix "$WINEPREFIX"; rm -rf "$work"' EXIT
failures=0
# One server for the prefix, kept up between the commands: one that ends
# when idle can be ending just as the next command connects, which that
# command sees as "wine client error:0: recvmsg: Connection reset by peer".
keep_server() { wineserver -p </dev/null >/dev/null 2>&1; }
keep_server

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# device ARGS...: runs quorvel_device; sets $out (stdout and stderr) and $rc.
# A limit, so that a command that never returns fails instead of hanging.
# Through a file, not $(...): the wineserver that the first Wine program of
# a prefix starts keeps that program's output open for as long as it lives.
device() {
  timeout 120 wine "$bin/quorvel_device.exe" "$@" >"$work/out" 2>&1 </dev/null; rc=$?
  out=$(cat "$work/out")
}

# expect RC TEXT ARGS...: the command exits with RC and says TEXT.
expect() {
  local want_rc=$1 want_text=$2; shift 2
  device "$@"
  [ "$rc" -eq "$want_rc" ] || { fail "quorvel_device $*: exit $rc, not $want_rc: $out"; return; }
  grep -qF -- "$want_text" <<<"$out" || fail "quorvel_device $*: said '$out', not '$want_text'"
}

interface_key='HKLM\System\CurrentControlSet\Control\DeviceClasses\{77f49320-16ef-11d2-ad51-006097b514dd}\##?#ROOT#QUORVEL#0001#{77f49320-16ef-11d2-ad51-006097b514dd}'
registered() { wine reg query "$interface_key" >/dev/null 2>&1; }

# run_in_background ARGS...: `run &` as in a shell, until it says it is
# plugged in; sets $pid and $log, the file of its output. A new file each
# time: the redirection truncates the file in the forked child, which may
# not have run yet when the loop first reads it, so a reused file could
# still show the last run's "plugged in" and the device be killed unstarted.
runs=0
run_in_background() {
  runs=$((runs + 1))
  log=$work/run$runs.log
  wine "$bin/quorvel_device.exe" run "$@" >"$log" 2>&1 </dev/null &
  pid=$!
  for _ in $(seq 300); do grep -qs "plugged in" "$log" && return; sleep 0.1; done
  fail "run $*: not plugged in after 30 s: $(cat "$log" 2>/dev/null)"
}

# --- the first program of the fresh prefix: start with its standard error
# a pipe. Wine's services come up for it and keep that pipe open for as
# long as they run, which nothing in the device can undo: start says so on
# the pipe, naming the way out. The reader stops at the line naming it.
warning="this command started Wine's services"
timeout 60 bash -c "wine '$bin/quorvel_device.exe' start 2>&1 >'$work/first' </dev/null |
  sed '/wineserver -p/q' >'$work/warned'"; rc=$?
grep -qF "plugged in" "$work/first" || fail "first start, its standard error a pipe: not plugged in: $(cat "$work/first")"
grep -qF "$warning" "$work/warned" && grep -qF "wineserver -p; wine cmd /c exit" "$work/warned" ||
  fail "first start, its standard error a pipe: no warning that Wine's services hold it (exit $rc): $(cat "$work/warned")"
expect 0 "virtual device unplugged" stop

# --- start, status, stop
expect 0 "virtual device plugged in: \\\\?\\root#quorvel#0001#" start
grep -qF "$warning" <<<"$out" && fail "start to a file warned of a pipe: $out"
grep -qF "(loopback)" <<<"$out" || fail "start: the banner names no mode: $out"
expect 0 "(loopback)" status
app=$(timeout 60 wine "$bin/exchange.exe" 2>&1 </dev/null)
grep -qF "ReadPort1: 5 bytes received: hello" <<<"$app" || fail "the example against the started device: $app"
expect 1 "a virtual device is already plugged in" start
expect 1 "a virtual device is already plugged in" run
expect 1 "a virtual device is already plugged in" run --silent
expect 0 "virtual device unplugged" stop
expect 1 "no virtual device is plugged in" status
expect 1 "no virtual device is plugged in" flush
expect 0 "no virtual device is plugged in" stop
# Started from a script that reads its output (standard output alone, or
# errors included): the device left running holds nothing of that output,
# so cat ends as start does, with the device still plugged in; Wine's
# services, running already, were not started by this start and hold none
# of it, so it does not warn.
for redirect in "" "2>&1"; do
  timeout 30 bash -c "wine '$bin/quorvel_device.exe' start $redirect </dev/null | cat >'$work/piped'"; rc=$?
  [ "$rc" -eq 0 ] && grep -qF "plugged in" "$work/piped" ||
    fail "start $redirect | cat: exit $rc (124: still waiting after 30 s): $(cat "$work/piped")"
  grep -qF "$warning" "$work/piped" && fail "start $redirect | cat warned with the services running: $(cat "$work/piped")"
  expect 0 "(loopback)" status
  expect 0 "virtual device unplugged" stop
done
echo "start, status, stop: checked"

# --- option errors: exit code, and what the user is told: one line, saying
# what was wrong and where to look, as quorvel.exe does
while IFS='|' read -r want_rc want_text args; do
  # shellcheck disable=SC2086
  expect "$want_rc" "$want_text" $args
  if [ "$want_rc" -eq 2 ]; then
    [ "$(wc -l <"$work/out")" -eq 1 ] || fail "quorvel_device $args: more than one line: $out"
  fi
done <<'TABLE'
2|quorvel_device: --delay takes 0 to 600000 milliseconds, not 'abc' (see quorvel_device --help)|start --delay abc
2|--delay takes 0 to 600000 milliseconds, not '-5'|start --delay -5
2|--delay takes 0 to 600000 milliseconds, not '600001'|run --delay 600001
2|--delay takes 0 to 600000 milliseconds, not '1e3'|start --delay 1e3
2|--delay needs a number of milliseconds|start --delay
2|--delay given twice|start --delay 5 --delay 10
2|--silent and --delay do not go together: a silent device answers no read|start --silent --delay 5
2|--silent and --delay do not go together|run --delay 0 --unopenable --silent
2|--silent and --script do not go together: say 'default ignore' in the script|start --script nofile.txt --silent
2|--script given twice|start --script a.txt --script b.txt
2|quorvel_device: unknown option '--bogus' (see quorvel_device --help)|start --bogus
2|unknown option '--loud'|run --loud
2|quorvel_device: unknown command 'plug' (see quorvel_device --help)|plug
2|quorvel_device: status takes no options (see quorvel_device --help)|status --silent
2|quorvel_device: no command given (see quorvel_device --help)|
2|nofile.txt: cannot read the script: No such file or directory|start --script nofile.txt
2|Z:/dev/zero: the script is larger than 8 MiB|start --script Z:/dev/zero
2|--log needs a file|run --log
2|--log given twice|run --log a.log --log b.log
2|--log-append needs --log FILE|start --log-append
2|--log-ascii needs --log FILE|run --log-ascii
2|--log-pipes needs --log FILE|start --log-pipes PIPE00
2|--log-pipes needs a list of pipes, such as PIPE00,PIPE01|run --log a.log --log-pipes
2|--log-pipes takes PIPE00 to PIPE03, separated by commas, not 'PIPE04'|run --log a.log --log-pipes PIPE04
2|--log-pipes takes PIPE00 to PIPE03, separated by commas, not 'PIPE00,'|start --log a.log --log-pipes PIPE00,
2|--log-pipes given twice|start --log a.log --log-pipes PIPE00 --log-pipes PIPE01
2|quorvel_device: cannot write the log Z:/nonexistent-folder/device.log|start --log Z:/nonexistent-folder/device.log
2|quorvel_device: wait takes only --timeout MS, not '--silent' (see quorvel_device --help)|wait --silent
2|--timeout needs a number of milliseconds|wait --timeout
2|--timeout takes 0 to 86400000 milliseconds, not '5s'|wait --timeout 5s
2|wait takes only --timeout MS|wait --timeout 5 10
0|usage: quorvel_device start|--help
0|usage: quorvel_device start|start --help
0|wait [--timeout MS]|--help
0|stream NAME on PIPE00|--help
TABLE
registered && fail "a refused start registered a device"
echo "option errors: checked"

# --- the banner names the mode, in start's answer and in status
echo "default loopback" >"$work/script.txt"
while IFS='|' read -r mode args; do
  mode=${mode//\$work/$work} args=${args//\$work/$work}
  # shellcheck disable=SC2086
  expect 0 "($mode)" start $args
  expect 0 "($mode)" status
  expect 0 "virtual device unplugged" stop
done <<'TABLE'
silent|--silent
loopback, replies delayed by 600000 ms|--delay 600000
loopback|--delay 0
loopback, with an unopenable device listed first|--unopenable
silent, with an unopenable device listed first|--unopenable --silent
loopback, following the script Z:$work/script.txt|--script Z:$work/script.txt
TABLE
echo "mode banners: checked"

# --- wait: returns once no device is plugged in and its log is complete,
# or says at its time-out that one still is
expect 0 "no virtual device is plugged in" wait
expect 0 "plugged in" start
expect 1 "quorvel_device: the virtual device was still plugged in after 300 ms" wait --timeout 300
expect 0 "(loopback)" status
expect 0 "virtual device unplugged" stop
echo "unplug after 700 ms" >"$work/unplug.txt"
expect 0 "plugged in" start --script "Z:$work/unplug.txt" --log "Z:$work/waited.log"
expect 0 "virtual device unplugged" wait --timeout 60000
tail -n 1 "$work/waited.log" | grep -qF "unplugged: the script's 'unplug after 700 ms'" ||
  fail "wait returned before the log's unplug line: $(cat "$work/waited.log")"
echo "wait: checked"

# --- status says "not plugged in" only once the log's last line is written:
# asked again and again through a timed unplug, as a user's script would
for trial in 1 2 3; do
  expect 0 "plugged in" start --script "Z:$work/unplug.txt" --log "Z:$work/status$trial.log"
  for _ in $(seq 300); do device status; [ "$rc" -eq 0 ] || break; done
  [ "$rc" -eq 1 ] && grep -qF "no virtual device is plugged in" <<<"$out" ||
    fail "status through a timed unplug, trial $trial: exit $rc: $out"
  tail -n 1 "$work/status$trial.log" | grep -qF "unplugged: the script's 'unplug after 700 ms'" ||
    fail "status said '$out' (trial $trial) with the log: $(cat "$work/status$trial.log")"
done
echo "status after a timed unplug: checked"

# --- Ctrl-C unplugs cleanly, and the log says why it unplugged
run_in_background --log "Z:$work/ctrl_c.log"
kill -INT "$pid"
wait "$pid"; rc=$?
[ "$rc" -eq 0 ] || fail "run after Ctrl-C: exit $rc"
grep -qF "virtual device unplugged" "$log" || fail "run after Ctrl-C: $(cat "$log")"
tail -n 1 "$work/ctrl_c.log" | grep -qF "unplugged: Ctrl-C" || fail "the log after Ctrl-C: $(cat "$work/ctrl_c.log")"
registered && fail "Ctrl-C left the device registered"
echo "Ctrl-C: checked"

# --- a killed device is cleaned up by whichever command comes next
for next in status stop start run; do
  run_in_background
  kill -KILL "$pid"; wait "$pid" 2>/dev/null
  registered || fail "the killed device left no registration: the check below would prove nothing"
  if [ "$next" = run ]; then
    run_in_background
    out=$(cat "$log")
  else
    device "$next"
  fi
  grep -qF "removed the registration of a virtual device that had died" <<<"$out" ||
    fail "$next after a killed device: $out"
  device stop
  registered && fail "$next after a killed device: still registered"
done
echo "killed device cleaned up by status, stop, start and run: checked"

# --- wait for a device that dies says so, by its own exit code
run_in_background --log "Z:$work/killed.log"
kill -KILL "$pid"; wait "$pid" 2>/dev/null
expect 3 "quorvel_device: the virtual device died without unplugging: its log has no unplug line" wait --timeout 10000
grep -qF "removed the registration of a virtual device that had died" <<<"$out" || fail "wait after a kill: $out"
registered && fail "wait left the killed device registered"
echo "wait for a killed device: checked"

# --- so is one whose wineserver was ended
expect 0 "plugged in" start
wineserver -k
sleep 1
registered || fail "the ended wineserver took the registration with it: the check below would prove nothing"
keep_server
expect 1 "removed the registration of a virtual device that had died" status
registered && fail "status left the dead device registered"
timeout 60 wine "$bin/import_client.exe" >"$work/client" 2>&1 </dev/null; rc=$?
client=$(cat "$work/client")
[ "$rc" -eq 0 ] && grep -qF "call 0 answered -1" <<<"$client" || fail "USBInit after the cleanup: $client"
echo "device of an ended wineserver cleaned up: checked"

if [ "$failures" -ne 0 ]; then
  echo "virtual device commands: $failures failed"
  exit 1
fi
echo "virtual device commands: all passed"
