#!/usr/bin/env bash
# Installs what is missing, then configures the cross builds: build/ with
# MinGW GCC (everything), build-clang/ with Clang and lld (the DLLs, which
# the GCC build's tests also run against).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
cd "$root"
cmake --preset clang >/dev/null
cmake --preset gcc -DQUORVEL_OTHER_DLLS="$root/build-clang/bin" >/dev/null
