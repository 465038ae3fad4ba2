#!/usr/bin/env bash
# Builds everything with both compilers for both architectures and runs the
# whole suite under Wine, each step by its preset (CMakePresets.json): the
# four builds at once, then build/'s suite in its 32-bit prefix and
# build-x64/'s in its 64-bit (WoW64) one, at once (QUORVEL_SUITES_AT_ONCE=0
# runs them one after the other). Both run even when the first fails; each
# line of their output starts with its preset's name. QUORVEL_JOBS: jobs per
# build and per suite (default: the number of cores, at least 4).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# Most of an entry's time is spent waiting, on Wine starting a program, on
# the device, on a time-out, so more entries than cores keep them busy. On
# two cores, each shared with a busy loop, the two suites took 422 s one
# after the other with 2 jobs, 266-293 s with 4, and 201-210 s at once with
# 4 each; the builds 333 s with 2 jobs and 287 s with 4.
cores=$(nproc)
jobs=${QUORVEL_JOBS:-$((cores > 4 ? cores : 4))}
at_once=${QUORVEL_SUITES_AT_ONCE:-1}
started=$SECONDS

# The disk a fresh clone's run needs at its peak: 2.9 GB measured (du of the
# clone every 3 s, four builds and both suites with 8 jobs each; 1.8 GB are
# left after it), and 1 GB of margin. The build folders that are there
# already count towards it.
need_mb=3900
have_mb=$(df -Pm "$root" | awk 'NR == 2 { print $4 }')
held_mb=$( (du -smc "$root"/build "$root"/build-x64 "$root"/build-clang "$root"/build-clang-x64 2>/dev/null || true) |
  awk 'END { print $1 + 0 }')
short_mb=$((need_mb - ${held_mb:-0}))
if [ "$have_mb" -lt "$short_mb" ]; then
  echo "test.sh: the suite needs ${need_mb} MB of disk at its peak (${held_mb:-0} MB of it in the build folders already); $have_mb MB are free: not started"
  exit 1
fi
bash "$root/scripts/configure.sh"
cd "$root"

# Each build has stretches that one job holds up (GoogleTest's library, the
# links), which the others fill.
pids=() presets=(clang clang-x64 gcc gcc-x64)
for preset in "${presets[@]}"; do
  (cmake --build --preset "$preset" -j "$jobs" 2>&1 | sed -u "s/^/[$preset] /") &
  pids+=($!)
done
status=0
for i in "${!pids[@]}"; do
  wait "${pids[$i]}" || { echo "== the ${presets[$i]} build failed"; status=1; }
done
[ "$status" -eq 0 ] || exit 1
echo "== built in $((SECONDS - started)) s"

# suite PRESET: that build's ctest, its output also kept in its build folder
# (build/ctest.log, build-x64/ctest.log) for the summaries at the end.
log_of() { case $1 in gcc) echo "$root/build/ctest.log" ;; gcc-x64) echo "$root/build-x64/ctest.log" ;; esac; }
suite() {
  local preset=$1 begun=$SECONDS result=0
  (ctest --preset "$preset" -j "$jobs" 2>&1 | tee "$(log_of "$preset")" | sed -u "s/^/[$preset] /") || result=$?
  echo "[$preset] == suite done in $((SECONDS - begun)) s"
  return $result
}
if [ "$at_once" = 1 ]; then
  suite gcc & first=$!
  suite gcc-x64 & second=$!
  wait "$first" || status=1
  wait "$second" || status=1
else
  suite gcc || status=1
  suite gcc-x64 || status=1
fi
for preset in gcc gcc-x64; do
  echo "== $preset:"
  sed -n '/tests passed\|tests failed out of/,$p' "$(log_of "$preset")"
done
echo "== everything in $((SECONDS - started)) s"
exit $status
