#!/usr/bin/env bash
# Builds the DLL a second time, from another folder, and compares its import
# libraries byte for byte with the suite's build; neither may name a build
# folder.
set -uo pipefail
source=${1:?source folder} build=${2:?build folder of the suite} toolchain=${3:?toolchain file}
# Without strings the search for folder names below would find none.
command -v strings >/dev/null || { echo "FAIL: no strings (binutils) to read the libraries with"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
other="$work/another build folder"

# With the suite's generator: Ninja builds in parallel without being told.
cmake -S "$source" -B "$other" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
  -DQUORVEL_TESTS=OFF -DQUORVEL_TOOLS=OFF -DQUORVEL_INTERNALS=OFF >"$work/log" 2>&1 &&
  cmake --build "$other" --target Quorvel >>"$work/log" 2>&1 || { cat "$work/log"; exit 1; }

failures=0
for lib in libQuorvel.dll.a Quorvel.lib; do
  if ! cmp "$build/lib/$lib" "$other/lib/$lib"; then
    echo "FAIL: $lib differs between $build and $other"; failures=$((failures + 1))
  fi
  for folder in "$build" "$other" "$(basename "$build")" "another build folder" "another_build_folder"; do
    if strings "$build/lib/$lib" "$other/lib/$lib" | grep -qF "$folder"; then
      echo "FAIL: $lib names the build folder ($folder)"; failures=$((failures + 1))
    fi
  done
done
[ "$failures" -eq 0 ] && echo "import libraries: identical from two build folders, no folder named"
