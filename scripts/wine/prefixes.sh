# The Wine prefixes other than a build's suite prefix, sourced by the
# scripts that use one: each is made as a copy of a suite prefix's template
# (clone_prefix.sh: hard links, a few MB), not by a wineboot of its own
# (0.6 GB a 32-bit prefix, 1.3 GB a WoW64 one), and removed once its entry
# is done unless QUORVEL_KEEP_PREFIXES=1 keeps it for a look.
_quorvel_wine_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# prefix_from TEMPLATE PREFIX: PREFIX made afresh from TEMPLATE. The template
# of the other architecture's build is made by that build's suite, which
# may still be starting: waited for while it is not there, 120 s at most
# (a WoW64 prefix took up to 40 s to make on two loaded cores). Answers 1,
# saying so, when it never came: the caller's prefix is then made by Wine.
prefix_from() {
  local template=$1 prefix=$2 waited=0
  while [ ! -f "$template/system.reg" ]; do
    if [ "$waited" -ge 120 ]; then
      echo "prefixes: no template $template after 120 s: $prefix is made by Wine instead" >&2
      return 1
    fi
    sleep 1
    waited=$((waited + 1))
  done
  bash "$_quorvel_wine_dir/clone_prefix.sh" "$template" "$prefix"
}

# drop_prefix PREFIX: its server ended and the prefix removed, unless
# QUORVEL_KEEP_PREFIXES=1.
drop_prefix() {
  local prefix=$1
  [ "${QUORVEL_KEEP_PREFIXES:-0}" = 1 ] && return 0
  WINEPREFIX=$prefix wineserver -k 2>/dev/null
  WINEPREFIX=$prefix wineserver -w 2>/dev/null
  rm -rf "$prefix" "$prefix-xdg-runtime"
}
