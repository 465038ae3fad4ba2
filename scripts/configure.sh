#!/usr/bin/env bash
# Installs what is missing, then configures the cross builds, for 32-bit
# (i686) and 64-bit (x86_64) Windows: build/ and build-x64/ with MinGW GCC
# (everything), build-clang/ and build-clang-x64/ with Clang and lld (the
# DLLs, which the GCC builds' tests also run against). build-x64/ also runs
# build/'s end-to-end tests in its 64-bit prefix.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
cd "$root"
cmake --preset clang >/dev/null
cmake --preset clang-x64 >/dev/null
cmake --preset gcc -DQUORVEL_OTHER_DLLS="$root/build-clang/bin" -DQUORVEL_OTHER_ARCH_BUILD="$root/build-x64" >/dev/null
cmake --preset gcc-x64 -DQUORVEL_OTHER_DLLS="$root/build-clang-x64/bin" -DQUORVEL_X86_BIN="$root/build/bin" >/dev/null
