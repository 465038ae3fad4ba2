#!/usr/bin/env bash
# The main job: builds the library kit into dist/, then shows the typical
# exchange against the virtual device under Wine, and quorvel.exe's list and
# loop against it.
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
wine "$bin/quorvel_device.exe" start
echo
echo "running examples/exchange.c:"
status=0
wine "$bin/exchange.exe" || status=$?
echo
# The kit's own tool, from dist/bin/x86 as shipped.
echo "\$ quorvel list"
wine "$root/dist/bin/x86/quorvel.exe" list || status=$?
echo "\$ quorvel loop --count 500"
wine "$root/dist/bin/x86/quorvel.exe" loop --count 500 || status=$?
echo
wine "$bin/quorvel_device.exe" stop
exit $status
