#!/usr/bin/env bash
# Installs the cross toolchain, Wine and the test dependencies from Debian's
# packages. Quick when everything is already there: it checks before it asks apt.
set -euo pipefail

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# clang, lld and llvm: the second compiler and the MSVC-format import
# library; lld-16 links the Clang build (lld 14 writes ordinal base 0).
# libcli11-dev: the header-only command-line parser of quorvel.exe.
# The x86-64 compilers and wine64 build and run the 64-bit DLL and its tests.
# golang-go, rustc and libstd-rust-dev-windows build the README's Go
# (windows/386, windows/amd64) and Rust (x86_64-pc-windows-gnu) callers.
packages=(g++-mingw-w64-i686 g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix mingw-w64-tools
          wine wine32:i386 wine64 cmake googletest clang lld lld-16 llvm libcli11-dev
          golang-go rustc libstd-rust-dev-windows)
# Callers may name more, as the benchmark does for gnuplot.
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  as_root dpkg --add-architecture i386
fi
as_root apt-get update -qq
as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
echo "setup: done"
