#!/usr/bin/env bash
# Installs what is missing, then configures the cross builds, for 32-bit
# (i686) and 64-bit (x86_64) Windows, each by its preset in CMakePresets.json,
# which holds all of their settings and the wiring between them: build/ and
# build-x64/ with MinGW GCC (everything), build-clang/ and build-clang-x64/
# with Clang and lld (the DLLs, which the GCC builds' tests also run
# against). build-x64/ also runs build/'s end-to-end tests in its 64-bit
# prefix; build/ installs build-x64/ into the kit beside its own.
# The four are configured at once; what a build leaves out is said on
# stderr ("Quorvel tests: left out ...").
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
cd "$root"
# A build folder that make built before the presets named Ninja: CMake
# refuses another generator in it, so its cache goes (its Wine prefixes stay).
for dir in build build-x64 build-clang build-clang-x64; do
  if [ -f "$dir/CMakeCache.txt" ] && ! grep -qx 'CMAKE_GENERATOR:INTERNAL=Ninja' "$dir/CMakeCache.txt"; then
    echo "configure: $dir was made with another generator; configuring it again with Ninja"
    rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
  fi
done
pids=()
for preset in clang clang-x64 gcc gcc-x64; do
  cmake --preset "$preset" >/dev/null &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do
  wait "$pid" || status=1
done
exit $status
