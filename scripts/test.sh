#!/usr/bin/env bash
# Builds everything with both compilers and runs the whole suite under Wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/configure.sh"
cmake --build "$root/build-clang" -j "$(nproc)"
cmake --build "$root/build" -j "$(nproc)"
cd "$root/build"
ctest --output-on-failure -j "$(nproc)"
