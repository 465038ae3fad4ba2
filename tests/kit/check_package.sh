#!/usr/bin/env bash
# Installs the 32-bit and the 64-bit build into one fresh kit and checks its
# layout; builds the README's CMake example, exactly as the README shows it,
# against the installed package with MinGW GCC for 32-bit and for 64-bit and
# with Clang for the MSVC target (its GNU-style driver, lld-link), and runs
# each under Wine (the 64-bit one in a 64-bit prefix of its own); checks that
# a consumer that is not for Windows, one of neither architecture, one whose
# architecture the kit lacks, and one asking for 2.0 are refused; makes the
# release zip of both.
set -uo pipefail
build=${1:?build folder} source=${2:?source folder} version=${3:?project version}
build64=${4:?64-bit build folder}
consumer="$source/tests/consumer"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/install" >/dev/null || exit 1
cmake --install "$build64" --prefix "$work/install" >/dev/null || exit 1
kit_files="include/quorvel.h README.md CHANGELOG.md
           lib/cmake/Quorvel/QuorvelConfig.cmake lib/cmake/Quorvel/QuorvelConfigVersion.cmake"
for arch in x86 x64; do
  kit_files+=" bin/$arch/Quorvel.DLL bin/$arch/quorvel.exe bin/$arch/quorvel_device.exe
              lib/$arch/libQuorvel.dll.a lib/$arch/Quorvel.lib"
done
# Each architecture's folder holds its own DLL.
for pair in "x86:PE32 i386 dll" "x64:PE32+ x86-64 dll"; do
  set -- "${pair%%:*}" "${pair#*:}"
  format=$(python3 "$source/tests/binary/pe_tables.py" "$work/install/bin/$1/Quorvel.DLL" | sed -n 's/^format //p')
  [ "$format" = "$2" ] || { echo "FAIL: bin/$1/Quorvel.DLL is $format, not $2"; exit 1; }
done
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

# build_and_run LABEL WINE_ARCH MAIN_SOURCE CMAKE_ARGS...: the README's
# project with MAIN_SOURCE as its main.cpp, configured, built and run under
# Wine (win64: in a 64-bit prefix of this check's own).
build_and_run() {
  local label=$1 wine_arch=$2 main=$3; shift 3
  local dir="$work/$label"
  mkdir -p "$dir/src"
  cp "$work/app/CMakeLists.txt" "$dir/src/"
  cp "$main" "$dir/src/main.cpp"
  cmake -S "$dir/src" -B "$dir/build" -DCMAKE_PREFIX_PATH="$work/install" "$@" >"$dir/log" 2>&1 &&
    cmake --build "$dir/build" >>"$dir/log" 2>&1 || { echo "FAIL: $label:"; cat "$dir/log"; return 1; }
  # The README's POST_BUILD copy, not this script, put the DLL there.
  [ -f "$dir/build/Quorvel.DLL" ] || { echo "FAIL: $label: Quorvel.DLL was not copied beside app.exe"; return 1; }
  # What the program says is its standard output; Wine's own messages (a
  # new prefix's, a display driver's) go to standard error, which only a
  # crash or a failure shows.
  local said rc
  if [ "$wine_arch" = win64 ]; then
    (cd "$dir/build" && WINEPREFIX="$work/prefix64" WINEARCH=win64 timeout 120 wine ./app.exe \
       </dev/null >"$dir/out" 2>"$dir/err"); rc=$?
    WINEPREFIX="$work/prefix64" wineserver -k 2>/dev/null
  else
    (cd "$dir/build" && timeout 60 wine ./app.exe </dev/null >"$dir/out" 2>"$dir/err"); rc=$?
  fi
  said=$(tr -d '\r' <"$dir/out")
  if [ "$rc" -ne 0 ] || [ "$said" != "USBInit answered -1" ] || grep -q "^wine: Unhandled" "$dir/err"; then
    echo "FAIL: $label: app.exe ended with status $rc, said: $said"
    sed 's/^/  stderr: /' "$dir/err"
    return 1
  fi
  echo "$label: built from the README's CMakeLists.txt, ran: $said"
}

build_and_run mingw win32 "$consumer/main.cpp" -DCMAKE_TOOLCHAIN_FILE="$source/cmake/mingw-i686.cmake" || exit 1
build_and_run mingw-x64 win64 "$consumer/main.cpp" -DCMAKE_TOOLCHAIN_FILE="$source/cmake/mingw-x86_64.cmake" || exit 1
for f in app.exe Quorvel.DLL; do
  format=$(python3 "$source/tests/binary/pe_tables.py" "$work/mingw-x64/build/$f" | sed -n 's/^format //p')
  [ "${format% *}" = "PE32+ x86-64" ] || { echo "FAIL: mingw-x64: $f is $format"; exit 1; }
done
llvm-dlltool -m i386 -k -d "$source/tests/kit/kernel32.def" -l "$work/kernel32.lib" || exit 1
build_and_run clang-msvc win32 "$consumer/main_msvc.cpp" -DCMAKE_TOOLCHAIN_FILE="$consumer/clang-msvc-i686.cmake" \
  -DQUORVEL_KERNEL32_LIB="$work/kernel32.lib" || exit 1

# refused NAME PROJECT_LINES... EXPECTED: a consumer project that CMake must refuse, saying EXPECTED.
refused() {
  local name=$1 expected=$2 body=$3 kit=${4:-$work/install}
  mkdir -p "$work/$name"
  printf '%s\n' "cmake_minimum_required(VERSION 3.20)" "$body" >"$work/$name/CMakeLists.txt"
  if cmake -S "$work/$name" -B "$work/$name/build" -DCMAKE_PREFIX_PATH="$kit" >"$work/$name/log" 2>&1; then
    echo "FAIL: $name: the package was accepted"; return 1
  fi
  # CMake wraps a package's message across lines.
  tr -s ' \n' '  ' <"$work/$name/log" | grep -qF "$expected" ||
    { echo "FAIL: $name: refused, but not for its reason:"; cat "$work/$name/log"; return 1; }
  echo "$name: refused ($expected)"
}
# This machine's own compiler: a consumer that does not build for Windows.
refused not-windows "does not build for Windows" "project(Host LANGUAGES C)
find_package(Quorvel 1.1 REQUIRED)" || exit 1
refused neither-architecture "Quorvel is for 32-bit or 64-bit Windows" "project(Neither LANGUAGES NONE)
set(WIN32 1)
find_package(Quorvel 1.1 REQUIRED)" || exit 1
refused too-new 'compatible with requested version "2.0"' "project(TooNew LANGUAGES NONE)
set(WIN32 1)
set(CMAKE_SIZEOF_VOID_P 4)
find_package(Quorvel 2.0 REQUIRED)" || exit 1
# A kit of the 32-bit build alone refuses a 64-bit consumer.
cmake --install "$build" --prefix "$work/only-x86" >/dev/null || exit 1
refused lacking-architecture "holds no x64 DLL" "project(Lacking LANGUAGES NONE)
set(WIN32 1)
set(CMAKE_SIZEOF_VOID_P 8)
find_package(Quorvel 1.1 REQUIRED)" "$work/only-x86" || exit 1

(cd "$build" && cpack -G ZIP -B "$work/package" >/dev/null) || exit 1
zip=$(ls "$work/package"/Quorvel-*-windows.zip)
listing=$(cmake -E tar tf "$zip")
for f in $kit_files; do
  grep -q "/$f\$" <<<"$listing" || { echo "FAIL: $(basename "$zip") has no $f"; exit 1; }
done
echo "release zip: $(basename "$zip"), $(wc -l <<<"$listing") entries"
echo "cmake_package: passed"
