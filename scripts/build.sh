#!/usr/bin/env bash
# Builds Quorvel.DLL, its import libraries, header, CMake package, quorvel.exe and the
# virtual device into dist/, and lists them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/configure.sh"
cmake --build "$root/build" --target Quorvel quorvel_device quorvel_cli -j "$(nproc)"
cmake --install "$root/build" --prefix "$root/dist" >/dev/null
echo "built into $root/dist:"
(cd "$root/dist" && find . -type f | sort | sed 's|^\./|  |')
