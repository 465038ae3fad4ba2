# The Wine environment of every program this project runs: sourced by the
# scripts and by the test runner, so that ctest, the demo and the benchmark
# all use one prefix and one set of settings.
#
# QUORVEL_BUILD_DIR names the build folder whose prefix is meant (ctest sets
# it); without it, build/ of this checkout.
_quorvel_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# Inside the build folder: ~/.wine is never touched, and a fresh clone gets
# a fresh prefix.
export WINEPREFIX="${QUORVEL_BUILD_DIR:-$_quorvel_root/build}/wineprefix"
# The library and its tests are 32-bit; a 32-bit prefix needs no WoW64 layer.
export WINEARCH=win32
# Wine's own diagnostics would bury the programs' output.
export WINEDEBUG=-all
# No Mono or Gecko installers: the prefix is for console programs.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset _quorvel_root
