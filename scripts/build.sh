#!/usr/bin/env bash
# Builds Quorvel.DLL, its import libraries, header, CMake package, quorvel.exe,
# the virtual device and crash_watch, for 32-bit and 64-bit Windows, into one
# kit in dist/ (bin/x86, bin/x64, lib/x86, lib/x64), and lists it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/configure.sh"
rm -rf "$root/dist"
for build in build build-x64; do
  cmake --build "$root/$build" --target Quorvel quorvel_device quorvel_cli crash_watch -j "$(nproc)"
  cmake --install "$root/$build" --prefix "$root/dist" >/dev/null
done
echo "built into $root/dist:"
(cd "$root/dist" && find . -type f | sort | sed 's|^\./|  |')
