#!/usr/bin/env bash
# Runs the benchmark under Wine for both architectures, the 32-bit build in
# its 32-bit prefix and the 64-bit build in its 64-bit one, one after the
# other, and writes build/bench-results/{x86,x64}/results.md and .png,
# {x86,x64}/sessions.md (sessions, the per-call exports and a raw client on
# one minimal named-pipe server),
# {x86,x64}/streams.md (session streams beside a raw client keeping the
# same reads pending and beside the one-read loop), and
# build/bench-results/side-by-side.md; then the virtual device's streams,
# short (scripts/bench-streams.sh --short: {x86,x64}/device-streams.md;
# without --short it takes five minutes an architecture); then
# {x86,x64}/wait.md (WaitForDevice beside the old scan). Each report has
# its figures file beside it (.tsv). At its end it writes
# docs/performance.md (bench/performance_doc.py), comparing this run's
# ratios with the last run's, which it keeps in build/bench-results.previous.
# Not part of the test suite: its figures are printed, never asserted.
#
# The Wine programs run on the cores QUORVEL_BENCH_CORES names (6-9 unless
# set): on a machine others use too, pinned cores keep the ways being
# compared on the same cores, round after round.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh" gnuplot-nox
bash "$root/scripts/configure.sh"
results="$root/build/bench-results"
cores=${QUORVEL_BENCH_CORES:-6-9}
started=$(date +%s)
rm -rf "$results.previous"
[ -d "$results" ] && mv "$results" "$results.previous"
mkdir -p "$results"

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
    # The wineserver does half of every transfer's work: on the same cores.
    taskset -c "$cores" bash "$root/scripts/wine/start.sh"
    trap 'bash "$root/scripts/wine/stop.sh"' EXIT
    taskset -c "$cores" wine "$build/bin/quorvel_bench.exe" "Z:$out"
    taskset -c "$cores" wine "$build/bin/quorvel_session_bench.exe" "Z:$out/sessions.md"
    taskset -c "$cores" wine "$build/bin/quorvel_stream_bench.exe" "Z:$out/streams.md"
  )
  bash "$root/bench/plot.sh" "$out" "Quorvel.DLL benchmark, $arch (Wine)"
}
run_bench x86 "$root/build" win32
run_bench x64 "$root/build-x64" win64
bash "$root/bench/side_by_side.sh" "$results/x86/percall.dat" "$results/x64/percall.dat" |
  tee "$results/side-by-side.md"
QUORVEL_BENCH_CORES=$cores bash "$root/scripts/bench-streams.sh" --short x86 x64

# WaitForDevice beside the old scan ({x86,x64}/wait.md): the two
# architectures' at the same time, each prefix with a wineserver and a
# virtual device of its own. Most of the program is three 30 s waits, whose
# CPU is the process's own; the two ways of a plug-in take turns under the
# same load. The servers start and stop one after the other.
# in_prefix ARCH COMMAND...: COMMAND with the Wine environment of ARCH's build.
in_prefix() {
  local arch=$1
  shift
  (
    case "$arch" in
      x86) export QUORVEL_BUILD_DIR=$root/build QUORVEL_WINE_ARCH=win32 ;;
      x64) export QUORVEL_BUILD_DIR=$root/build-x64 QUORVEL_WINE_ARCH=win64 ;;
    esac
    source "$root/scripts/wine/env.sh"
    "$@"
  )
}
in_prefix x86 taskset -c "$cores" bash "$root/scripts/wine/start.sh"
in_prefix x64 taskset -c "$cores" bash "$root/scripts/wine/start.sh"
in_prefix x86 taskset -c "$cores" wine "$root/build/bin/quorvel_wait_bench.exe" "Z:$results/x86/wait.md" &
waits=$!
in_prefix x64 taskset -c "$cores" wine "$root/build-x64/bin/quorvel_wait_bench.exe" "Z:$results/x64/wait.md" || true
wait "$waits" || true # a wait that failed shows in the page as not measured
in_prefix x86 bash "$root/scripts/wine/stop.sh"
in_prefix x64 bash "$root/scripts/wine/stop.sh"
{
  echo "date=$(date -u '+%Y-%m-%d %H:%M UTC')"
  echo "command=bash scripts/bench.sh"
  echo "seconds=$(($(date +%s) - started))"
  echo "nproc=$(nproc)"
  echo "cores=$cores"
  echo "wine=$(wine --version)"
  echo "kernel=Linux $(uname -r)"
} >"$results/machine.txt"
python3 "$root/bench/performance_doc.py" "$results" "$results.previous" >"$root/docs/performance.md"
echo
echo "wrote $results/x86/, $results/x64/ (results.md, results.png, sessions.md, streams.md, device-streams.md, wait.md,"
echo "each report's .tsv), $results/side-by-side.md and docs/performance.md; this run against the last:"
python3 "$root/bench/compare_runs.py" "$results.previous" "$results" 2>/dev/null || true
