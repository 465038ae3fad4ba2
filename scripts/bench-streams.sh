#!/usr/bin/env bash
# The virtual device's streams at rate (bench/device_stream_bench.cpp) for both
# architectures, each build in its own prefix, with the CPU of the prefix's
# wineserver read from /proc: its pid is found here, on the Linux side, as
# the wineserver whose WINEPREFIX is the prefix's. Not part of the test
# suite: its figures are printed, never asserted. The program runs on the
# cores QUORVEL_BENCH_CORES names (6-9 unless set).
# Usage: scripts/bench-streams.sh [--short] [--section N] [x86|x64]... (both
# by default; --section runs one of the benchmark's three);
# writes build/bench-results/{x86,x64}/device-streams.md and its figures file
# (.tsv).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mode=()
arches=()
while [ $# -gt 0 ]; do
  case "$1" in
    --short) mode+=(--short) ;;
    --section) mode+=(--section "$2"); shift ;;
    x86 | x64) arches+=("$1") ;;
    *) echo "usage: bench-streams.sh [--short] [--section N] [x86|x64]..." >&2; exit 2 ;;
  esac
  shift
done
[ ${#arches[@]} -gt 0 ] || arches=(x86 x64)
results="$root/build/bench-results"

# The pid of the wineserver serving WINEPREFIX, or nothing.
wineserver_pid() {
  local dir pid
  for dir in /proc/[0-9]*; do
    pid=${dir#/proc/}
    case "$(readlink "$dir/exe" 2>/dev/null)" in
      */wineserver*) ;;
      *) continue ;;
    esac
    if tr '\0' '\n' <"$dir/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX"; then
      echo "$pid"
      return
    fi
  done
}

for arch in "${arches[@]}"; do
  case "$arch" in
    x86) build="$root/build" wine_arch=win32 preset=gcc ;;
    x64) build="$root/build-x64" wine_arch=win64 preset=gcc-x64 ;;
  esac
  cmake --build --preset "$preset" --target quorvel_device_stream_bench quorvel_device Quorvel -j 4 >/dev/null
  mkdir -p "$results/$arch"
  echo
  echo "=== streams, $arch ($build)"
  (
    export QUORVEL_BUILD_DIR=$build QUORVEL_WINE_ARCH=$wine_arch
    source "$root/scripts/wine/env.sh"
    taskset -c "${QUORVEL_BENCH_CORES:-6-9}" bash "$root/scripts/wine/start.sh" >/dev/null
    trap 'bash "$root/scripts/wine/stop.sh"' EXIT
    server=$(wineserver_pid)
    cd "$build/bin"
    taskset -c "${QUORVEL_BENCH_CORES:-6-9}" wine "$build/bin/quorvel_device_stream_bench.exe" "${mode[@]}" ${server:+--wineserver-pid "$server"} \
      --clk-tck "$(getconf CLK_TCK)" --figures "Z:$results/$arch/device-streams.tsv" |
      tr -d '\r' | tee "$results/$arch/device-streams.md"
  )
done
