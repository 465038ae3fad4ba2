#!/usr/bin/env bash
# Builds Quorvel.DLL, its import library and header into dist/ and lists them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/configure.sh"
cmake --build "$root/build" --target Quorvel -j "$(nproc)"
cmake --install "$root/build" --prefix "$root/dist" >/dev/null
echo "built into $root/dist:"
(cd "$root/dist" && find . -type f | sort | sed 's|^\./|  |')
