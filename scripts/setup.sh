#!/usr/bin/env bash
# Installs the cross toolchain, Wine and the test dependencies from Debian's
# packages. Quick when everything is already there: it checks before it asks apt.
#
#   setup.sh [PACKAGE...]         the project's packages and these
#   setup.sh --only PACKAGE...    these alone (a tool a script needs on this
#                                 machine, such as debootstrap)
set -euo pipefail

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

packages=()
if [ "${1:-}" = --only ]; then
  shift
else
  # Installed without recommends, so everything the build runs is named:
  # ninja-build for the presets' generator, make for the kit checks' own
  # projects (CMake's default generator, as a user's would be), python3 for
  # the binary checks' reader of PE tables, binutils for strings.
  # clang, lld and llvm: the second compiler and the MSVC-format import
  # library. libcli11-dev: the header-only command-line parser of quorvel.exe.
  # golang-go and rustc build the README's Go (windows/386, windows/amd64)
  # and Rust (x86_64-pc-windows-gnu) callers; Rust's Windows library is
  # Debian 12's alone.
  # The x86-64 compilers and wine64 build and run the 64-bit DLL and its tests.
  packages=(ninja-build make python3 binutils g++-mingw-w64-i686 g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
            mingw-w64-tools wine wine32:i386 wine64 cmake googletest clang lld llvm libcli11-dev
            golang-go rustc)
  # Debian 12's lld is lld 14, which writes an export table with ordinal
  # base 0; the Clang build links with lld 16 there. Later releases' lld is
  # newer than that.
  release=$(. /etc/os-release && echo "${VERSION_ID:-}")
  [ "$release" = 12 ] && packages+=(lld-16 libstd-rust-dev-windows)
fi
# Callers may name more, as the benchmark does for gnuplot.
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}"
if printf '%s\n' "${missing[@]}" | grep -q ':i386$' && ! dpkg --print-foreign-architectures | grep -qx i386; then
  as_root dpkg --add-architecture i386
fi
as_root apt-get update -qq
as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
echo "setup: done"
