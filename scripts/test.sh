#!/usr/bin/env bash
# Builds everything with both compilers for both architectures and runs the
# whole suite under Wine: build/'s in its 32-bit prefix, then build-x64/'s
# in its 64-bit (WoW64) prefix. Both run even when the first fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/configure.sh"
for build in build-clang build-clang-x64 build build-x64; do
  cmake --build "$root/$build" -j "$(nproc)"
done
status=0
for build in build build-x64; do
  echo "== ctest in $build/"
  (cd "$root/$build" && ctest --output-on-failure -j "$(nproc)") || status=1
done
exit $status
