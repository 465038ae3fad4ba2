#!/usr/bin/env bash
# Installs the build into a fresh prefix and checks its layout; builds the
# README's CMake example, exactly as the README shows it, against the
# installed package with MinGW GCC and with Clang for the MSVC target (its
# GNU-style driver, lld-link), and runs both under Wine; checks that a 64-bit
# consumer and a consumer asking for 2.0 are refused; makes the release zip.
set -uo pipefail
build=${1:?build folder} source=${2:?source folder} version=${3:?project version}
consumer="$source/tests/consumer"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/install" >/dev/null || exit 1
kit_files="bin/Quorvel.DLL bin/quorvel.exe lib/libQuorvel.dll.a lib/Quorvel.lib include/quorvel.h
           README.md CHANGELOG.md
           lib/cmake/Quorvel/QuorvelConfig.cmake lib/cmake/Quorvel/QuorvelConfigVersion.cmake"
for f in $kit_files; do
  [ -f "$work/install/$f" ] || { echo "FAIL: the install has no $f"; exit 1; }
done
grep -q "^## $version\$" "$work/install/CHANGELOG.md" || { echo "FAIL: CHANGELOG.md has no entry for $version"; exit 1; }
echo "install layout: ok, CHANGELOG.md has an entry for $version"

# The README's CMakeLists.txt: the first cmake block after its marker line.
mkdir -p "$work/app"
awk '/<!-- the package test builds this CMakeLists.txt -->/ {found = 1; next}
     found && /^```cmake/ {inside = 1; next}
     inside && /^```/ {exit}
     inside {print}' "$source/README.md" >"$work/app/CMakeLists.txt"
grep -q "find_package(Quorvel" "$work/app/CMakeLists.txt" ||
  { echo "FAIL: no CMakeLists.txt after the marker in README.md"; exit 1; }

# build_and_run LABEL MAIN_SOURCE CMAKE_ARGS...: the README's project with
# MAIN_SOURCE as its main.cpp, configured, built and run under Wine.
build_and_run() {
  local label=$1 main=$2; shift 2
  local dir="$work/$label"
  mkdir -p "$dir/src"
  cp "$work/app/CMakeLists.txt" "$dir/src/"
  cp "$main" "$dir/src/main.cpp"
  cmake -S "$dir/src" -B "$dir/build" -DCMAKE_PREFIX_PATH="$work/install" "$@" >"$dir/log" 2>&1 &&
    cmake --build "$dir/build" >>"$dir/log" 2>&1 || { echo "FAIL: $label:"; cat "$dir/log"; return 1; }
  # The README's POST_BUILD copy, not this script, put the DLL there.
  [ -f "$dir/build/Quorvel.DLL" ] || { echo "FAIL: $label: Quorvel.DLL was not copied beside app.exe"; return 1; }
  local said
  said=$(cd "$dir/build" && timeout 60 wine ./app.exe </dev/null 2>&1 | tr -d '\r')
  [ "$said" = "USBInit answered -1" ] || { echo "FAIL: $label: app.exe said: $said"; return 1; }
  echo "$label: built from the README's CMakeLists.txt, ran: $said"
}

build_and_run mingw "$consumer/main.cpp" -DCMAKE_TOOLCHAIN_FILE="$source/cmake/mingw-i686.cmake" || exit 1
llvm-dlltool -m i386 -k -d "$source/tests/kit/kernel32.def" -l "$work/kernel32.lib" || exit 1
build_and_run clang-msvc "$consumer/main_msvc.cpp" -DCMAKE_TOOLCHAIN_FILE="$consumer/clang-msvc-i686.cmake" \
  -DQUORVEL_KERNEL32_LIB="$work/kernel32.lib" || exit 1

# refused NAME PROJECT_LINES... EXPECTED: a consumer project that CMake must refuse, saying EXPECTED.
refused() {
  local name=$1 expected=$2 body=$3
  mkdir -p "$work/$name"
  printf '%s\n' "cmake_minimum_required(VERSION 3.20)" "$body" >"$work/$name/CMakeLists.txt"
  if cmake -S "$work/$name" -B "$work/$name/build" -DCMAKE_PREFIX_PATH="$work/install" >"$work/$name/log" 2>&1; then
    echo "FAIL: $name: the package was accepted"; return 1
  fi
  grep -qF "$expected" "$work/$name/log" || { echo "FAIL: $name: refused, but not for its reason:"; cat "$work/$name/log"; return 1; }
  echo "$name: refused ($expected)"
}
# This machine's own compiler: a 64-bit consumer. CMake's version check
# reports the package's architecture beside its version.
refused 64-bit-consumer "$version (32bit)" "project(Wide LANGUAGES C)
find_package(Quorvel 1.1 REQUIRED)" || exit 1
refused too-new 'compatible with requested version "2.0"' "project(TooNew LANGUAGES C)
set(CMAKE_SIZEOF_VOID_P 4)
find_package(Quorvel 2.0 REQUIRED)" || exit 1

(cd "$build" && cpack -G ZIP -B "$work/package" >/dev/null) || exit 1
zip=$(ls "$work/package"/Quorvel-*-win32.zip)
listing=$(cmake -E tar tf "$zip")
for f in $kit_files bin/quorvel_device.exe; do
  grep -q "/$f\$" <<<"$listing" || { echo "FAIL: $(basename "$zip") has no $f"; exit 1; }
done
echo "release zip: $(basename "$zip"), $(wc -l <<<"$listing") entries"
echo "cmake_package: passed"
