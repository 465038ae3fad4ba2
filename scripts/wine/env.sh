# The Wine environment of every program this project runs: sourced by the
# scripts and by the test runner, so that ctest, the demo and the benchmark
# all use one prefix per build folder and one set of settings.
#
# QUORVEL_BUILD_DIR names the build folder whose prefix is meant (ctest sets
# it); without it, build/ of this checkout. QUORVEL_WINE_ARCH is the
# prefix's architecture: win32 (the default, the 32-bit suite's prefix) or
# win64 (a WoW64 prefix, which runs 64-bit and 32-bit programs).
# QUORVEL_PREFIX names an entry's own prefix in that folder, beside the
# suite's (scripts/wine/start.sh makes it as a copy of the suite's).
_quorvel_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# Inside the build folder: ~/.wine is never touched, and a fresh clone gets
# a fresh prefix.
export WINEPREFIX="${QUORVEL_BUILD_DIR:-$_quorvel_root/build}/wineprefix${QUORVEL_PREFIX:+-$QUORVEL_PREFIX}"
# Always stated: with wine64 installed, a prefix made without WINEARCH is a
# 64-bit one, and a 32-bit prefix needs no WoW64 layer.
case "${QUORVEL_WINE_ARCH:-win32}" in
  win32 | win64) export WINEARCH=${QUORVEL_WINE_ARCH:-win32} ;;
  *) echo "env.sh: QUORVEL_WINE_ARCH must be win32 or win64, not $QUORVEL_WINE_ARCH" >&2; return 1 ;;
esac
# A runtime folder of the prefix's own: Wine 10's Wayland driver, loaded by
# every new prefix, prints "XDG_RUNTIME_DIR is invalid or not set" when there
# is none (as under a service, in a chroot or over ssh), and one of a desktop
# session would let the test programs reach its compositor.
export XDG_RUNTIME_DIR="$WINEPREFIX-xdg-runtime"
mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
# Wine's own diagnostics would bury the programs' output.
export WINEDEBUG=-all
# No Mono or Gecko installers: the prefix is for console programs.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset _quorvel_root
