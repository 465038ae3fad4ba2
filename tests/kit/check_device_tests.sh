#!/usr/bin/env bash
# quorvel_add_device_test as a user meets it, from a kit installed from the
# 32-bit and the 64-bit build: the kit README's example (devtest/, its
# files word for word) configured, built and tested by the README's own
# lines, for x86 and, as the README says, with the 64-bit compiler and
# another build folder, for x64: its passing program's test must pass and
# its broken one's fail, saying why, with the device's log shown. Then the
# kit's examples/, every test passing on both; then programs that crash,
# hang, lose their device or see their stream pause (tests/kit/device_tests),
# whose tests must fail for those reasons. x86's three and x64's run at once.
#
# The prefixes, PREFIXES/x86 and PREFIXES/x64 (QUORVEL_WINE_PREFIXES), are
# copies of the two suites' templates, made for the run and removed after it
# (scripts/wine/prefixes.sh); the kit's harness only finds them made.
set -uo pipefail
build=${1:?build folder} source=${2:?source folder} build64=${3:?64-bit build folder}
prefixes=${4:?folder of the Wine prefixes}
source "$source/tests/kit/readme_blocks.sh"
source "$source/scripts/wine/prefixes.sh"
work=$(mktemp -d)
trap 'drop_prefix "$prefixes/x86"; drop_prefix "$prefixes/x64"; rm -rf "$work"' EXIT
mkdir -p "$prefixes"
prefix_from "$build/wineprefix.template" "$prefixes/x86"
prefix_from "$build64/wineprefix.template" "$prefixes/x64"
export KIT="$work/kit" QUORVEL_WINE_PREFIXES=$prefixes
failures=0 pids=()

cmake --install "$build" --prefix "$KIT" >/dev/null || exit 1
cmake --install "$build64" --prefix "$KIT" >/dev/null || exit 1
readme_extract "$source/docs/kit-README.md" "$work/readme"
# The lines the README marks for this test: the fenced block after the mark.
awk '/^<!-- the device test runs these lines -->$/ { mark = 1; next }
     mark && /^```/ { if (inside) exit; inside = 1; next }
     inside { print }' "$source/docs/kit-README.md" >"$work/lines.sh"
[ -s "$work/lines.sh" ] || { echo "FAIL: the kit's README marks no lines for the device test"; exit 1; }

# expect LABEL FILE PATTERN...: each extended regular expression is in FILE.
expect() {
  local label=$1 file=$2 pattern; shift 2
  for pattern in "$@"; do
    if ! grep -qE -- "$pattern" "$file"; then
      echo "FAIL: $label: no line matching '$pattern' in:"; sed 's/^/    /' "$file"
      failures=$((failures + 1))
      return 1
    fi
  done
}

# times_in FILE: each test of a ctest output with its seconds, "(a 2.1 s,
# b 7.0 s)", which its TIMEOUT bounds. A failed test's seconds may end the
# line after its own, after the regular expression ctest quotes.
times_in() {
  awk 'match($0, /Test +#[0-9]+: [^ ]+/) { split(substr($0, RSTART, RLENGTH), w, " "); name = w[3] }
       name != "" && match($0, /[0-9]+\.[0-9]+ sec$/) { out = out sep name " " substr($0, RSTART, RLENGTH - 4) " s"
                                                         sep = ", "; name = "" }
       END { print "(" out ")" }' "$1"
}

# ctest_in LABEL FOLDER: the tests of a built folder, their output in
# FOLDER/ctest.out; answers ctest's status.
ctest_in() {
  (cd "$2" && timeout 600 ctest --output-on-failure </dev/null >ctest.out 2>&1)
}

# The README's example: lines.sh as written for x86; for x64 with the
# compiler and build folder the README names.
mkdir -p "$work/user" && cp -r "$work/readme/files/devtest" "$work/user/" || exit 1
devtest() {
  local arch=$1 lines="$work/lines.sh" folder=devtest/build format="PE32 i386" status out program got
  if [ "$arch" = x64 ]; then
    lines="$work/lines-x64.sh" folder=devtest/build-x64 format="PE32+ x86-64"
    sed -e 's/i686-w64-mingw32-gcc/x86_64-w64-mingw32-gcc/' -e 's#devtest/build#devtest/build-x64#g' \
      "$work/lines.sh" >"$lines"
  fi
  (cd "$work/user" && timeout 900 bash "$lines" </dev/null >"$work/devtest-$arch.out" 2>&1)
  status=$?
  out="$work/devtest-$arch.out"
  if [ "$status" -eq 0 ]; then
    echo "FAIL: devtest ($arch): ctest passed, though broken_test's test must fail:"; sed 's/^/    /' "$out"
    failures=$((failures + 1))
    return
  fi
  for program in status_test broken_test; do
    got=$(python3 "$source/tests/binary/pe_tables.py" "$work/user/$folder/$program.exe" 2>/dev/null | sed -n 's/^format //p')
    [ "${got% *}" = "$format" ] ||
      { echo "FAIL: devtest ($arch): $program.exe is '$got', not $format"; failures=$((failures + 1)); }
  done
  # status passed; broken failed on its own status, its output and the
  # device's log (the 02 it sent, and the unplug) printed before the verdict.
  expect "devtest ($arch)" "$out" \
    'Test +#1: status \.+ +Passed' \
    'Test +#2: broken \.+\*\*\*Failed' \
    '^no status within 1000 ms' \
    "^---- the virtual device's log \(.*/quorvel_device_tests/broken/device.log, [0-9]+ lines\) ----" \
    '^ +[0-9.]+ PIPE01 write 1 02( +\(open [0-9]+\))?$' \
    '^ +[0-9.]+ unplugged: stop' \
    '^quorvel_device_test: picture of the exchange: .*/quorvel_device_tests/broken/device.html$' \
    '^quorvel_device_test: failed: broken: broken_test.exe ended with status 1$' \
    '^50% tests passed, 1 tests failed out of 2' &&
  echo "devtest ($arch): status passed; broken failed (broken_test.exe ended with status 1), the device's log shown $(times_in "$out")"
  # ctest prints a passing test's output only on request, but keeps every
  # test's in its LastTest.log: the failing test's log shown there says the
  # file holds what the tests printed.
  local last="$work/user/$folder/Testing/Temporary/LastTest.log"
  if ! grep -q "^---- the virtual device's log (.*/broken/device.log" "$last" 2>/dev/null; then
    echo "FAIL: devtest ($arch): $last does not hold the tests' output"; failures=$((failures + 1))
  elif grep -q "^---- the virtual device's log (.*/status/device.log" "$last"; then
    echo "FAIL: devtest ($arch): the passing test printed the device's log"; failures=$((failures + 1))
  fi
  # ctest shows a passing test's output only on request: the page is looked for.
  if [ -e "$work/user/$folder/quorvel_device_tests/status/device.html" ] ||
     [ ! -e "$work/user/$folder/quorvel_device_tests/broken/device.html" ]; then
    echo "FAIL: devtest ($arch): the passing test's log drawn, or the failing one's not"; failures=$((failures + 1))
  fi
}

# build_kit_project LABEL SOURCE ARCH: configured with MinGW GCC of ARCH
# against the kit and built, in $work/LABEL-ARCH.
build_kit_project() {
  local label=$1 project=$2 arch=$3 compiler=i686-w64-mingw32-gcc
  [ "$arch" = x64 ] && compiler=x86_64-w64-mingw32-gcc
  local dir="$work/$label-$arch"
  cmake -S "$project" -B "$dir" -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_C_COMPILER=$compiler \
        -DCMAKE_PREFIX_PATH="$KIT" -DCMAKE_C_FLAGS="-Wall -Wextra -Werror" </dev/null >"$dir.log" 2>&1 &&
    cmake --build "$dir" </dev/null >>"$dir.log" 2>&1 ||
    { echo "FAIL: $label ($arch) did not build:"; sed 's/^/    /' "$dir.log"; failures=$((failures + 1)); return 1; }
}

# The kit's examples: every test passes.
examples() {
  local arch=$1 status out
  build_kit_project examples "$KIT/examples" $arch || return
  ctest_in examples "$work/examples-$arch"
  status=$?
  out="$work/examples-$arch/ctest.out"
  if [ "$status" -ne 0 ] || ! grep -qE '^100% tests passed, 0 tests failed out of [1-9]' "$out"; then
    echo "FAIL: the kit's examples ($arch), ctest status $status:"; sed 's/^/    /' "$out"; failures=$((failures + 1))
  else
    echo "the kit's examples ($arch): $(grep -E '^100% tests passed' "$out") $(times_in "$out")"
  fi
}

# A crash, a hang, a device that unplugs and one that dies, a stream that
# pauses, each failing its test for its reason by name (the pause's picture
# holding its gap); and a program that handles its own access
# violations, whose test passes.
failing() {
  local arch=$1 out
  build_kit_project failures "$source/tests/kit/device_tests" $arch || return
  ctest_in failures "$work/failures-$arch"
  out="$work/failures-$arch/ctest.out"
  expect "crash, hang, unplug, a dead device, a re-plug, handled faults and a pause ($arch)" "$out" \
    'Test +#1: crashes \.+\*\*\*Failed' \
    '^crashes: device found, writing through a null pointer' \
    '^quorvel_device_test: failed: crashes: crashes.exe crashed \(exception 0xC0000005 at .* in crashes.exe, unhandled\), status [1-9][0-9]*$' \
    'Test +#2: hangs \.+\*\*\*Failed' \
    '^hangs: device found, reading with no time-out' \
    '^quorvel_device_test: failed: hangs: hangs.exe ended at its limit of 5 s$' \
    "^---- the virtual device's log \(.*/quorvel_device_tests/hangs/device.log" \
    'Test +#3: unplugged \.+\*\*\*Failed' \
    '^unplugged: a (write|read) failed with error [0-9]+$' \
    '^quorvel_device_test: failed: unplugged: unplugged.exe ended with status 1$' \
    'Test +#4: kills_device \.+\*\*\*Failed' \
    '^kills_device: ended the virtual device$' \
    '^quorvel_device_test: the virtual device died during the test: its log does not end with its unplug$' \
    '^quorvel_device_test: failed: kills_device: the virtual device did not unplug cleanly$' \
    'Test +#5: replugged \.+\*\*\*Failed' \
    '^quorvel_device_test: failed: replugged: unplugged.exe ended with status 1$' \
    "^ +[0-9.]+ unplugged: the script's 'replug after 4 transfers 1 time' \(1 of 1\)$" \
    '^quorvel_device_test: picture of the exchange: .*/quorvel_device_tests/unplugged/device.html$' \
    'Test +#6: handles_faults \.+ +Passed' \
    'Test +#7: gap \.+\*\*\*Failed' \
    '^gap: no packet for [0-9]+ ms, more than the 200 ms allowed$' \
    '^quorvel_device_test: failed: gap: gap.exe ended with status 1$' \
    '^quorvel_device_test: picture of the exchange: .*/quorvel_device_tests/gap/device.html$' \
    '^[0-9]+% tests passed, 6 tests failed out of 7$' || return
  # The picture named is beside the log, and shows the script's unplug.
  local page
  page=$(sed -n 's#^quorvel_device_test: picture of the exchange: \(.*/unplugged/device.html\)$#\1#p' "$out")
  if ! grep -q "<g class=\"unplug\" data-ms=\"[0-9.]*\"><title>[0-9.]* ms: unplugged: the script's 'unplug after 4 transfers'" \
       "$page" 2>/dev/null; then
    echo "FAIL: the picture ($arch): '$page' does not show the unplug"; failures=$((failures + 1)); return
  fi
  # The failed gap test's picture shows its stream's gap: half a second
  # from the STOP it wrote.
  local stopped gap
  page=$(sed -n 's#^quorvel_device_test: picture of the exchange: \(.*/gap/device.html\)$#\1#p' "$out")
  stopped=$(awk '/ PIPE01 write 4 53 54 4f 50 / { print $1; exit }' "${page%.html}.log" 2>/dev/null)
  gap=$(grep -o 'class="gap" data-stream="PIPE02 stream data" data-from-ms="[0-9.]*" data-to-ms="[0-9.]*"' "$page" 2>/dev/null |
    sed 's/.*data-from-ms="\([0-9.]*\)" data-to-ms="\([0-9.]*\)"/\1 \2/')
  if [ -z "$gap" ] || [ -z "$stopped" ] ||
     ! awk -v g="$gap" -v s="$stopped" 'BEGIN { split(g, t, " "); d = s - t[1]; if (d < 0) d = -d
                                               exit !(t[2] - t[1] >= 450 && d < 50) }'; then
    echo "FAIL: the gap's picture ($arch): '$page' shows no gap of 450 ms or more from the STOP (at '$stopped' ms): '$gap'"
    failures=$((failures + 1)); return
  fi
  # The log shown ends with the script's unplug.
  sed -n "/^---- the virtual device's log (.*\/unplugged\/device.log/,/^---- end of the log/p" "$out" >"$out.unplugged"
  if ! tail -n 2 "$out.unplugged" | head -n 1 | grep -qE "^ +[0-9.]+ unplugged: the script's 'unplug after 4 transfers'$"; then
    echo "FAIL: the unplug ($arch): the log shown does not end with the unplug:"
    sed 's/^/    /' "$out.unplugged"; failures=$((failures + 1)); return
  fi
  echo "crash, hang, unplug, a dead device, a re-plug not survived and a stream's pause ($arch): each test failed, naming the crash, the time-out, the status, the death and the pause; the unplug's log shown whole, the pause's picture with its gap (${gap% *} to ${gap#* } ms, STOP at $stopped ms); the handled faults passed $(times_in "$out")"
}

# Each architecture's three in turn, in its own prefix (its tests take turns
# in it); the two architectures at once, their reports in order after. Each
# one's count of failures is the last line of its report.
for arch in x86 x64; do
  (failures=0; devtest $arch; examples $arch; failing $arch; echo "$failures") >"$work/report-$arch" 2>&1 &
  pids+=($!)
done
wait "${pids[@]}"
for arch in x86 x64; do
  report="$work/report-$arch"
  count=$(tail -n 1 "$report")
  case $count in
    ''|*[!0-9]*) echo "FAIL: the $arch half ended without its count:"; sed 's/^/    /' "$report"; count=1 ;;
    *) sed '$d' "$report" ;;
  esac
  failures=$((failures + count))
done

echo "device tests: $failures failed"
