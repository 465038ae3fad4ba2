#!/usr/bin/env bash
# The main job: builds the library kit into dist/, then shows the typical
# exchange against the virtual device under Wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/build.sh"
cmake --build "$root/build" --target exchange quorvel_device -j "$(nproc)" >/dev/null

source "$root/scripts/wine/env.sh"
bin="$root/build/bin"
echo
echo "starting Wine (the first start creates its prefix; this takes a few seconds)..."
bash "$root/scripts/wine/start.sh"
trap 'wine "$bin/quorvel_device.exe" stop >/dev/null 2>&1 || true; bash "$root/scripts/wine/stop.sh"' EXIT

echo "plugging in the virtual device..."
log=$(mktemp)
wine "$bin/quorvel_device.exe" run >"$log" 2>&1 &
for _ in $(seq 100); do grep -q "plugged in" "$log" && break; sleep 0.1; done
cat "$log"
echo
echo "running examples/exchange.c:"
status=0
wine "$bin/exchange.exe" || status=$?
echo
wine "$bin/quorvel_device.exe" stop >/dev/null
wait
tail -n +2 "$log"
rm -f "$log"
exit $status
