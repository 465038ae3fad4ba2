#!/usr/bin/env bash
# Runs the benchmark under Wine for both architectures, the 32-bit build in
# its 32-bit prefix and the 64-bit build in its 64-bit one, one after the
# other, and writes build/bench-results/{x86,x64}/results.md and .png,
# {x86,x64}/sessions.md (sessions, the per-call exports and a raw client on
# one minimal named-pipe server; WaitForDevice after a plug-in),
# {x86,x64}/streams.md (session streams beside a raw client keeping the
# same reads pending and beside the one-read loop), and
# build/bench-results/side-by-side.md; then the virtual device's streams at
# rate (scripts/bench-streams.sh: {x86,x64}/device-streams.md). Not part of
# the test suite: its figures are printed, never asserted.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh" gnuplot-nox
bash "$root/scripts/configure.sh"
results="$root/build/bench-results"

# run_bench ARCH BUILD WINEARCH: the benchmark of one build, in its prefix.
run_bench() {
  local arch=$1 build=$2 out="$results/$1"
  cmake --build "$build" --target quorvel_bench quorvel_session_bench quorvel_stream_bench quorvel_wait_bench Quorvel quorvel_device -j 4
  mkdir -p "$out"
  echo
  echo "=== $arch ($build)"
  (
    export QUORVEL_BUILD_DIR=$build QUORVEL_WINE_ARCH=$3
    source "$root/scripts/wine/env.sh"
    bash "$root/scripts/wine/start.sh"
    trap 'bash "$root/scripts/wine/stop.sh"' EXIT
    wine "$build/bin/quorvel_bench.exe" "Z:$out"
    wine "$build/bin/quorvel_session_bench.exe" "Z:$out/sessions.md"
    wine "$build/bin/quorvel_stream_bench.exe" "Z:$out/streams.md"
    wine "$build/bin/quorvel_wait_bench.exe" "Z:$out/wait.md"
  )
  bash "$root/bench/plot.sh" "$out" "Quorvel.DLL benchmark, $arch (Wine)"
}
run_bench x86 "$root/build" win32
run_bench x64 "$root/build-x64" win64
bash "$root/bench/side_by_side.sh" "$results/x86/percall.dat" "$results/x64/percall.dat" |
  tee "$results/side-by-side.md"
bash "$root/scripts/bench-streams.sh" x86 x64
echo
echo "wrote $results/x86/, $results/x64/ (results.md, results.png, sessions.md, streams.md, device-streams.md) and $results/side-by-side.md"
