#!/usr/bin/env bash
# Installs the build into a fresh prefix, checks its layout, builds a
# separate project against it with find_package(Quorvel), runs that under
# Wine, and makes the release zip.
set -euo pipefail
build=${1:?build folder} consumer=${2:?consumer project} toolchain=${3:?toolchain file}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/install" >/dev/null
for f in bin/Quorvel.DLL lib/libQuorvel.dll.a lib/Quorvel.lib include/quorvel.h \
         lib/cmake/Quorvel/QuorvelConfig.cmake lib/cmake/Quorvel/QuorvelConfigVersion.cmake; do
  [ -f "$work/install/$f" ] || { echo "FAIL: the install has no $f"; exit 1; }
done
echo "install layout: ok"

cmake -S "$consumer" -B "$work/consumer" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_PREFIX_PATH="$work/install" >"$work/configure.log" || { cat "$work/configure.log"; exit 1; }
cmake --build "$work/consumer" >"$work/build.log" || { cat "$work/build.log"; exit 1; }
wine "$work/consumer/consumer.exe"

# A version the package does not offer is refused.
mkdir -p "$work/too-new"
printf 'cmake_minimum_required(VERSION 3.20)\nproject(TooNew LANGUAGES C)\nfind_package(Quorvel 2.0 REQUIRED)\n' \
  >"$work/too-new/CMakeLists.txt"
if cmake -S "$work/too-new" -B "$work/too-new/build" -DCMAKE_PREFIX_PATH="$work/install" >/dev/null 2>&1; then
  echo "FAIL: find_package(Quorvel 2.0) was satisfied by this version"; exit 1
fi
echo "find_package(Quorvel 2.0): refused, as it should be"

(cd "$build" && cpack -G ZIP -B "$work/package" >/dev/null)
zip=$(ls "$work/package"/Quorvel-*-win32.zip)
listing=$(cmake -E tar tf "$zip")
for f in bin/Quorvel.DLL lib/Quorvel.lib lib/libQuorvel.dll.a include/quorvel.h lib/cmake/Quorvel/QuorvelConfig.cmake; do
  grep -q "/$f\$" <<<"$listing" || { echo "FAIL: $(basename "$zip") has no $f"; exit 1; }
done
echo "release zip: $(basename "$zip"), $(wc -l <<<"$listing") entries"
echo "cmake_package: passed"
