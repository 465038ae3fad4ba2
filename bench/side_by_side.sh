#!/usr/bin/env bash
# The per-call medians of the two architectures' runs in one table: for each
# export, the library and the hand-written sequence, x86 beside x64, on the
# fake platform and against the virtual device.
set -euo pipefail
x86=${1:?x86 percall.dat} x64=${2:?x64 percall.dat}
echo "## Per call, x86 beside x64 (median, us)"
echo
echo "| Export | fake: x86 library | x86 direct | x64 library | x64 direct | device: x86 library | x86 direct | x64 library | x64 direct |"
echo "|---|---|---|---|---|---|---|---|---|"
# percall.dat: "export fake_lib fake_direct device_lib device_direct", one
# line an export, after a comment line; both runs list the same exports.
join <(grep -v '^#' "$x86" | sort) <(grep -v '^#' "$x64" | sort) |
  awk '{printf "| %s | %.2f | %.2f | %.2f | %.2f | %.1f | %.1f | %.1f | %.1f |\n", $1, $2, $3, $6, $7, $4, $5, $8, $9}'
