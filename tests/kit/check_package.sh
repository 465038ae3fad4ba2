#!/usr/bin/env bash
# Installs the 32-bit and the 64-bit build into one fresh kit and checks its
# layout; builds the CMakeLists.txt of the main README and of the kit's
# README, each word for word as its README shows it, against the installed
# package with MinGW GCC for 32-bit and for 64-bit and with Clang for the
# MSVC target through the kit's own toolchain files (its GNU-style driver,
# lld-link) for both, and runs each under Wine (the 64-bit ones in a 64-bit
# prefix); checks that a consumer that is not for Windows, one of neither
# architecture, one whose architecture the kit lacks, and one asking for 2.0
# are refused; makes the release zip of both.
set -uo pipefail
build=${1:?build folder} source=${2:?source folder} version=${3:?project version}
build64=${4:?64-bit build folder} prefix64=${5:?64-bit prefix folder}
source "$source/tests/kit/readme_blocks.sh"
source "$source/scripts/wine/prefixes.sh"
consumer="$source/tests/consumer"
work=$(mktemp -d)
trap 'drop_prefix "$prefix64"; rm -rf "$work"' EXIT
# The 64-bit prefix, a copy of the 64-bit suite's template (prefixes.sh).
prefix_from "$build64/wineprefix.template" "$prefix64"

cmake --install "$build" --prefix "$work/install" >/dev/null || exit 1
cmake --install "$build64" --prefix "$work/install" >/dev/null || exit 1
kit_files="include/quorvel.h README.md CHANGELOG.md
           toolchains/clang-msvc.cmake toolchains/clang-msvc-x86.cmake toolchains/clang-msvc-x64.cmake
           lib/cmake/Quorvel/QuorvelConfig.cmake lib/cmake/Quorvel/QuorvelConfigVersion.cmake
           lib/cmake/Quorvel/QuorvelTesting.cmake lib/cmake/Quorvel/quorvel_device_test.sh lib/cmake/Quorvel/quorvel_watch.sh
           examples/CMakeLists.txt examples/exchange.c examples/load_at_run_time.c examples/acquisition.c
           examples/acquisition_test.c examples/streaming.c examples/instrument.txt
           docs/virtual-device.md docs/troubleshooting.md docs/tool.md"
for arch in x86 x64; do
  kit_files+=" bin/$arch/Quorvel.DLL bin/$arch/quorvel.exe bin/$arch/quorvel_device.exe bin/$arch/crash_watch.exe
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
# The zip's folder, where a README names it, is this version's.
for readme in "$source/README.md" "$source/docs/kit-README.md"; do
  for named in $(grep -o 'Quorvel-[0-9][0-9.]*-windows' "$readme" | sort -u); do
    [ "$named" = "Quorvel-$version-windows" ] ||
      { echo "FAIL: $(basename "$readme") names $named; the zip is Quorvel-$version-windows"; exit 1; }
  done
done
# The kit's README says what each file is for: its table names each, or
# its folder, the architecture written as <arch> or not.
grep '^| `' "$source/docs/kit-README.md" >"$work/kit-table"
while read -r f; do
  named=0 folder=$f
  for form in "$f" "$(sed 's#/x86/#/<arch>/#; s#/x64/#/<arch>/#' <<<"$f")"; do
    grep -qF "\`$form\`" "$work/kit-table" && named=1
  done
  while [ "$named" -eq 0 ] && [ "$folder" != . ]; do
    folder=$(dirname "$folder")
    grep -qF "\`$folder/\`" "$work/kit-table" && named=1
  done
  [ "$named" -eq 1 ] || [ "$f" = README.md ] || { echo "FAIL: the kit's README's table does not say what $f is for"; exit 1; }
done < <(cd "$work/install" && find . -type f | sed 's#^\./##' | sort)
echo "install layout: ok, CHANGELOG.md has an entry for $version"

# Each README's CMakeLists.txt, as the README test takes it out.
mapfile -t pages < <(readme_pages "$source")
readme_extract "${pages[@]}" "$work/main"
readme_extract "$source/docs/kit-README.md" "$work/kit-readme"
for readme in main kit-readme; do
  # The one that builds app.cpp; the kit's README has another for its tests.
  cmakelists=$(grep -l "add_executable(app app.cpp)" $(find "$work/$readme/files" -name CMakeLists.txt) /dev/null)
  grep -q "find_package(Quorvel" $cmakelists 2>/dev/null ||
    { echo "FAIL: $readme: no CMakeLists.txt with find_package(Quorvel) and add_executable(app app.cpp)"; exit 1; }
  cp $cmakelists "$work/$readme/CMakeLists.txt"
done

# build_and_run README LABEL WINE_ARCH PROGRAM CMAKE_ARGS...: that README's
# CMakeLists.txt with PROGRAM as its app.cpp, configured, built and run
# under Wine (win64: in the 64-bit prefix).
build_and_run() {
  local readme=$1 label=$2 wine_arch=$3 main=$4; shift 4
  local dir="$work/$readme-$label"
  mkdir -p "$dir/src"
  cp "$work/$readme/CMakeLists.txt" "$dir/src/"
  cp "$main" "$dir/src/app.cpp"
  cmake -S "$dir/src" -B "$dir/build" -DCMAKE_PREFIX_PATH="$work/install" "$@" >"$dir/log" 2>&1 &&
    cmake --build "$dir/build" >>"$dir/log" 2>&1 || { echo "FAIL: $readme $label:"; cat "$dir/log"; return 1; }
  # The README's POST_BUILD copy, not this script, put the DLL there.
  [ -f "$dir/build/Quorvel.DLL" ] || { echo "FAIL: $readme $label: Quorvel.DLL was not copied beside app.exe"; return 1; }
  # What the program says is its standard output; Wine's own messages (a
  # new prefix's, a display driver's) go to standard error, which only a
  # crash or a failure shows. Under crash_watch, as run.sh runs programs: a
  # crash Wine lets pass (in the DLL's detach as app.exe exits) gives a status.
  # app.exe ends in well under a second, in a few on two loaded cores; the
  # first 64-bit one may also make the kit's 64-bit prefix (tens of seconds
  # under load). A hung one is ended, and named.
  local said rc limit=20
  if [ "$wine_arch" = win64 ]; then
    [ -f "$prefix64/system.reg" ] || limit=120
    (cd "$dir/build" && WINEPREFIX="$prefix64" WINEARCH=win64 wine "$build64/bin/crash_watch.exe" --limit $limit \
       ./app.exe </dev/null >"$dir/out" 2>"$dir/err"); rc=$?
  else
    (cd "$dir/build" && wine "$build/bin/crash_watch.exe" --limit $limit ./app.exe </dev/null >"$dir/out" \
       2>"$dir/err"); rc=$?
  fi
  [ "$rc" -eq 124 ] &&
    echo "app.exe ($readme $label) still running after $limit s: ended" >>"$dir/err"
  said=$(tr -d '\r' <"$dir/out")
  if [ "$rc" -ne 0 ] || [ "$said" != "USBInit answered -1" ] || grep -q "^wine: Unhandled" "$dir/err"; then
    echo "FAIL: $readme $label: app.exe ended with status $rc, said: $said"
    sed 's/^/  stderr: /' "$dir/err"
    return 1
  fi
  echo "$readme $label: built from the README's CMakeLists.txt, ran: $said"
}

toolchains="$work/install/toolchains"
llvm-dlltool -m i386 -k -d "$source/tests/kit/kernel32.def" -l "$work/kernel32.lib" || exit 1
sed 's/\([A-Za-z0-9_]\)@[0-9]*/\1/' "$source/tests/kit/kernel32.def" >"$work/kernel32-x64.def"
llvm-dlltool -m i386:x86-64 -k -d "$work/kernel32-x64.def" -l "$work/kernel32-x64.lib" || exit 1
for readme in main kit-readme; do
  build_and_run $readme mingw win32 "$consumer/main.cpp" -DCMAKE_TOOLCHAIN_FILE="$source/cmake/mingw-i686.cmake" || exit 1
  build_and_run $readme mingw-x64 win64 "$consumer/main.cpp" -DCMAKE_TOOLCHAIN_FILE="$source/cmake/mingw-x86_64.cmake" || exit 1
  build_and_run $readme clang-msvc win32 "$consumer/main_msvc.cpp" -DCMAKE_TOOLCHAIN_FILE="$toolchains/clang-msvc-x86.cmake" \
    -DQUORVEL_KERNEL32_LIB="$work/kernel32.lib" || exit 1
  build_and_run $readme clang-msvc-x64 win64 "$consumer/main_msvc.cpp" -DCMAKE_TOOLCHAIN_FILE="$toolchains/clang-msvc-x64.cmake" \
    -DQUORVEL_KERNEL32_LIB="$work/kernel32-x64.lib" || exit 1
  for pair in "mingw PE32_i386" "clang-msvc PE32_i386" "mingw-x64 PE32+_x86-64" "clang-msvc-x64 PE32+_x86-64"; do
    set -- $pair
    for f in app.exe Quorvel.DLL; do
      format=$(python3 "$source/tests/binary/pe_tables.py" "$work/$readme-$1/build/$f" | sed -n 's/^format //p')
      [ "${format% *}" = "${2/_/ }" ] || { echo "FAIL: $readme $1: $f is $format, not ${2/_/ }"; exit 1; }
    done
  done
done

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
