#!/usr/bin/env bash
# Runs the build lines of both READMEs as a user types them: the main
# README's and its docs/ pages' from a clone with the kit in dist/, the kit's README's with KIT
# naming an installed kit. Each marked block (tests/kit/readme_blocks.sh)
# runs in a fresh folder holding that README's files (app.cpp, ...), in a
# prefix of its architecture with the kit's virtual device plugged in, and
# must print exactly the block the README shows after it.
set -uo pipefail
build=${1:?build folder} source=${2:?source folder} build64=${3:?64-bit build folder}
prefix64=${4:?64-bit prefix folder}
source "$source/tests/kit/readme_blocks.sh"
source "$source/scripts/wine/prefixes.sh"
work=$(mktemp -d)
kit="$work/kit"
prefix32=$WINEPREFIX
stop_devices() {
  wine "$kit/bin/x86/quorvel_device.exe" stop >/dev/null 2>&1
  WINEPREFIX=$prefix64 WINEARCH=win64 wine "$kit/bin/x64/quorvel_device.exe" stop >/dev/null 2>&1
  WINEPREFIX=$prefix64 wineserver -k 2>/dev/null
}
trap 'stop_devices; drop_prefix "$prefix64"; rm -rf "$work"' EXIT
# The 64-bit prefix, a copy of the 64-bit suite's template (prefixes.sh).
prefix_from "$build64/wineprefix.template" "$prefix64"

# Debian's rustc and go, as scripts/setup.sh installs them: a rustup
# toolchain earlier on PATH may lack the Windows target. Go's build cache
# stays in this check's folder.
export PATH=/usr/bin:$PATH GOCACHE="$work/go-cache" GOPATH="$work/go"

# Every program a block runs with `wine`, as the README shows it, is bounded:
# a program that hangs (a read whose time-out never ends it) is ended after
# PROGRAM_LIMIT seconds and named, instead of holding its block for the
# block's whole limit. Each exchanges one block with the device and ends in
# well under a second, on two loaded cores too (0.4 s at most); the first
# program of a block may also start the prefix's services.
PROGRAM_LIMIT=20
real_wine=$(command -v wine)
mkdir -p "$work/bounded"
cat >"$work/bounded/wine" <<BOUNDED
#!/usr/bin/env bash
started=\$(date +%s.%N)
timeout -k 5 $PROGRAM_LIMIT "$real_wine" "\$@"
status=\$?
if [ \$status -eq 124 ] || [ \$status -eq 137 ]; then
  echo "readme_lines: wine \$* still running after $PROGRAM_LIMIT s: ended" >&2
fi
awk -v now="\$(date +%s.%N)" -v started="\$started" -v what="\$*" 'BEGIN {print now - started, what}' \
  >>"$work/durations"
exit \$status
BOUNDED
chmod +x "$work/bounded/wine"
bounded_path="$work/bounded:$PATH"
cmake --install "$build" --prefix "$kit" >/dev/null || exit 1
cmake --install "$build64" --prefix "$kit" >/dev/null || exit 1
wine "$kit/bin/x86/quorvel_device.exe" start >"$work/start" 2>&1 </dev/null ||
  { echo "FAIL: x86 device: $(cat "$work/start")"; exit 1; }
WINEPREFIX=$prefix64 WINEARCH=win64 wine "$kit/bin/x64/quorvel_device.exe" start >"$work/start" 2>&1 </dev/null ||
  { echo "FAIL: x64 device: $(cat "$work/start")"; exit 1; }

# run_blocks NAME FOLDER_SETUP: every block of the README extracted into
# $work/NAME, each in a folder that FOLDER_SETUP prepares.
failures=0 ran=0 waiting=0 unbuildable=0
rust_windows="$(rustc --print sysroot 2>/dev/null)/lib/rustlib/x86_64-pc-windows-gnu"
kit_version=$(awk '$2 == "QUORVEL_VERSION_MAJOR" {major = $3} $2 == "QUORVEL_VERSION_MINOR" {minor = $3}
                   END {print major "." minor}' "$kit/include/quorvel.h")
run_blocks() {
  local name=$1 setup=$2 block
  for block in "$work/$name/blocks"/*.sh; do
    local n dir arch said expected
    n=$(basename "$block" .sh)
    dir="$work/$name-$n"
    arch=$(cat "$work/$name/blocks/$n.arch")
    # A block for a later version than this kit's waits for that version.
    if [ -f "$work/$name/blocks/$n.since" ]; then
      local since
      since=$(cat "$work/$name/blocks/$n.since")
      if [ "$(printf '%s\n' "$since" "$kit_version" | sort -V | head -n 1)" != "$since" ]; then
        echo "$name block $n ($arch): not run, it needs $since and the kit is $kit_version"
        waiting=$((waiting + 1))
        continue
      fi
    fi
    # Debian 13 ships no Rust standard library for Windows (Debian 12's is
    # libstd-rust-dev-windows): there the Rust blocks cannot be built.
    if grep -q '^rustc --target x86_64-pc-windows-gnu' "$block" && [ ! -d "$rust_windows" ]; then
      echo "$name block $n ($arch): not run, this system's rustc has no x86_64-pc-windows-gnu library"
      unbuildable=$((unbuildable + 1))
      continue
    fi
    mkdir -p "$dir" && cp -r "$work/$name/files"/. "$dir/" && $setup "$dir"
    # The block's own limit bounds its builds (go build, cargo, cmake).
    if [ "$arch" = x64 ]; then
      said=$(cd "$dir" && PATH=$bounded_path WINEPREFIX=$prefix64 WINEARCH=win64 timeout 300 bash -e "$block" \
             2>"$dir/stderr" </dev/null)
    else
      said=$(cd "$dir" && PATH=$bounded_path WINEPREFIX=$prefix32 timeout 300 bash -e "$block" 2>"$dir/stderr" </dev/null)
    fi
    local status=$?
    said=$(tr -d '\r' <<<"$said")
    expected=$(cat "$work/$name/blocks/$n.expected" 2>/dev/null)
    ran=$((ran + 1))
    if [ "$status" -ne 0 ] || [ "$said" != "$expected" ]; then
      echo "FAIL: $name block $n ($arch, status $status):"; sed 's/^/    /' "$block"
      echo "  printed:"; sed 's/^/    /' <<<"$said"; sed 's/^/    /' "$dir/stderr"
      echo "  expected:"; sed 's/^/    /' <<<"$expected"
      failures=$((failures + 1))
    else
      echo "$name block $n ($arch): $(head -n 1 "$block" | cut -c1-60)... printed as shown"
      echo "$arch $dir $block" >>"$work/ran"
    fi
  done
}
# A clone after scripts/build.sh: dist/ is the kit.
clone_folder() { ln -s "$kit" "$1/dist"; ln -s "$source/examples" "$1/examples"; ln -s "$source/tests" "$1/tests"; }
# The kit's README: the program's own folder, KIT naming the kit.
own_folder() { :; }
mapfile -t pages < <(readme_pages "$source")
readme_extract "${pages[@]}" "$work/main"
readme_extract "$source/docs/kit-README.md" "$work/kit-readme"
run_blocks main clone_folder
export KIT=$kit
run_blocks kit-readme own_folder

# Each program those blocks ran, again with no device: it must see USBInit's
# (or, for the session programs of 1.3, WaitForDevice's) -1 (Go on amd64
# only when it compares the low 32 bits) and say so.
stop_devices
while read -r arch dir block; do
  prefix=$prefix32 wine_arch=win32 watch=$build/bin/crash_watch.exe
  [ "$arch" = x64 ] && prefix=$prefix64 wine_arch=win64 watch=$build64/bin/crash_watch.exe
  while read -r program; do
    # Under crash_watch, as run.sh runs programs: a crash Wine lets pass (in
    # the DLL's detach as the program exits) is reported. Without the device
    # the programs end with their own status 1, so the report is what counts.
    (cd "$dir" && WINEPREFIX=$prefix WINEARCH=$wine_arch wine "$watch" --limit $PROGRAM_LIMIT "$program" \
       >"$dir/without-device" 2>&1 </dev/null)
    rc=$?
    said=$(tr -d '\r' <"$dir/without-device")
    [ "$rc" -eq 124 ] &&
      said+=$'\n'"readme_lines: $program still running after $PROGRAM_LIMIT s: ended"
    if ! grep -q '^crash_watch: .* crashed' <<<"$said" &&
       grep -qE 'USBInit answered -1|USBInit: no device found|WaitForDevice answered -1' <<<"$said"; then
      echo "$(basename "$dir") $program without the device: $(head -n 1 <<<"$said")"
    else
      echo "FAIL: $(basename "$dir") $program without the device said: $said"; failures=$((failures + 1))
    fi
  done < <(sed -n 's/^wine \([^ ]*\.exe\)$/\1/p' "$block")
done <"$work/ran"
WINEPREFIX=$prefix64 wineserver -k 2>/dev/null

# The README's word on Debian's plain g++: before GCC 13 (Debian 12) its
# win32-threads library has no std::thread; from GCC 13 (Debian 13) it has.
win32_gcc=$(i686-w64-mingw32-g++ -dumpversion); win32_gcc=${win32_gcc%%[.-]*}
if LC_ALL=C i686-w64-mingw32-g++ -c "$work/main/files/app.cpp" -I"$kit/include" -o "$work/win32.o" 2>"$work/win32.log"; then
  if [ "$win32_gcc" -lt 13 ]; then
    echo "FAIL: the win32-threads g++ $win32_gcc compiled app.cpp's std::thread"; failures=$((failures + 1))
  else
    echo "i686-w64-mingw32-g++ $win32_gcc (win32 threads): std::thread, as the README says from GCC 13"
  fi
elif [ "$win32_gcc" -ge 13 ]; then
  echo "FAIL: the win32-threads g++ $win32_gcc refused app.cpp:"; cat "$work/win32.log"; failures=$((failures + 1))
elif ! grep -q "no matching function for call to 'std::thread::thread" "$work/win32.log"; then
  echo "FAIL: the win32-threads g++ refused app.cpp for another reason:"; cat "$work/win32.log"; failures=$((failures + 1))
else
  echo "i686-w64-mingw32-g++ $win32_gcc (win32 threads): no std::thread, as the README says before GCC 13"
fi
# Where the bound stands: the slowest program the blocks ran.
[ -s "$work/durations" ] &&
  echo "README programs: $(wc -l <"$work/durations") run, the slowest $(sort -rn "$work/durations" | head -n 1 |
        awk '{printf "%s in %.1f s", $2, $1}') (each bounded at $PROGRAM_LIMIT s)"
echo "README lines: $ran blocks run, $failures failed, $waiting for a later version, $unbuildable without a toolchain here"
