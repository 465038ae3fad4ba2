#!/usr/bin/env bash
# quorvel_device picture end to end: a device whose stream a rule stops and
# another starts again half a second later, its log drawn as a page; the
# page must show the gap where the stream's progress lines stop, beside the
# write that stopped it, and the log must hold those lines at most ten a
# second. A slower stream beside it, a block every 300 ms, shows no gap: its
# progress lines come with its blocks. A text that is not a device log is
# refused, by its line.
set -uo pipefail
bin=${1:?folder of quorvel_device.exe and quorvel.exe}
work=$(mktemp -d)
device="$bin/quorvel_device.exe"
trap 'timeout -k 5 30 wine "$device" stop >/dev/null 2>&1 </dev/null; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
source "$(dirname "${BASH_SOURCE[0]}")/../../cmake/kit/quorvel_watch.sh"
exec 3>&2
# A Windows command of this check, its output and its status; a start that
# wine refused is tried once more, said on the check's own standard error.
run() {
  local output status refused
  output=$(mktemp)
  timeout -k 5 60 wine "$@" </dev/null >"$output" 2>&1
  status=$?
  if [ "$status" -ne 0 ] && refused=$(quorvel_refused "$output"); then
    echo "check_picture: wine did not start $(basename "$1") ($refused); trying once more" >&3
    timeout -k 5 60 wine "$@" </dev/null >"$output" 2>&1
    status=$?
  fi
  cat "$output"
  rm -f "$output"
  return "$status"
}

cat >"$work/gap.txt" <<'SCRIPT'
stream data on PIPE02 counter rate 200 per second running
stream slow on PIPE00 counter every 300 ms running
on PIPE01 text "STOP" stop data
on PIPE01 text "GO" start data
unplug after 2500 ms
SCRIPT
log="$work/device.log"
run "$device" start --script "Z:$work/gap.txt" --log "Z:$log" >"$work/start" 2>&1 ||
  { echo "FAIL: quorvel_device start: $(cat "$work/start")"; exit 1; }
# The stream has run a while (three progress lines) before it is stopped;
# bounded, for a loaded machine.
for _ in $(seq 100); do
  [ "$(grep -c 'PIPE02 stream data: ' "$log")" -ge 3 ] && break
  sleep 0.1
done
run "$bin/quorvel.exe" send 1 --text STOP >"$work/send" 2>&1 || fail "send STOP: $(cat "$work/send")"
# The planted gap: the stream stays stopped this long.
sleep 0.5
run "$bin/quorvel.exe" send 1 --text GO >"$work/send" 2>&1 || fail "send GO: $(cat "$work/send")"
run "$device" wait --timeout 20000 >"$work/wait" 2>&1 || fail "wait: $(cat "$work/wait")"
tr -d '\r' <"$log" >"$work/log"

# At most one progress line a tenth of a second: each covers 100 ms or more.
short=$(awk '/ PIPE02 stream data: / { for (i = 1; i <= NF; i++) if ($i == "in" && $(i + 1) < 100) print }' "$work/log")
[ -z "$short" ] || fail "progress lines closer than 100 ms: $short"
[ "$(grep -c 'PIPE02 stream data: ' "$work/log")" -ge 10 ] || fail "too few progress lines in the log:
$(cat "$work/log")"

run "$device" picture "Z:$log" >"$work/picture" 2>&1 || fail "picture: $(cat "$work/picture")"
page="$work/device.html"
grep -q "^picture of the exchange: Z:$page (.* 1 gaps)" <(tr -d '\r' <"$work/picture") ||
  fail "picture's report: $(cat "$work/picture")"
stopped=$(awk '/ PIPE01 write 4 53 54 4f 50 / { print $1; exit }' "$work/log")
gap=$(grep -o 'class="gap" data-stream="PIPE02 stream data" data-from-ms="[0-9.]*" data-to-ms="[0-9.]*"' "$page" 2>/dev/null |
  sed 's/.*data-from-ms="\([0-9.]*\)" data-to-ms="\([0-9.]*\)"/\1 \2/')
if [ -z "$gap" ] || [ -z "$stopped" ]; then
  fail "no gap on the page, or no STOP in the log:
$(cat "$work/log")"
elif ! awk -v g="$gap" -v s="$stopped" 'BEGIN { split(g, t, " "); d = s - t[1]; if (d < 0) d = -d
                                               exit !(t[2] - t[1] >= 450 && d < 50) }'; then
  fail "the gap ($gap ms) is not the 500 ms after the STOP at $stopped ms"
else
  echo "picture: the gap from ${gap% *} to ${gap#* } ms (STOP written at $stopped ms), $(grep -c 'stream data: ' "$work/log") progress lines"
fi

# Not a device log: refused by its line.
run "$device" picture "Z:$work/gap.txt" "Z:$work/gap.html" >"$work/refused" 2>&1
status=$?
[ "$status" -eq 1 ] && grep -q "is not a device log: line 1 is not a device log's line" "$work/refused" &&
  [ ! -e "$work/gap.html" ] || fail "a script taken for a log: status $status, $(cat "$work/refused")"

# A command line without the log, or with more than LOG and HTML: a usage error.
for arguments in "" "Z:$log Z:$page extra"; do
  # shellcheck disable=SC2086 # the words are the command line
  run "$device" picture $arguments >"$work/usage" 2>&1
  status=$?
  [ "$status" -eq 2 ] && grep -q "^quorvel_device: picture takes LOG \[HTML\] (see quorvel_device --help)" "$work/usage" ||
    fail "picture $arguments: status $status, $(cat "$work/usage")"
done

[ "$failures" -eq 0 ] && echo "picture: all passed"
