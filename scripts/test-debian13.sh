#!/usr/bin/env bash
# Runs the whole suite (scripts/test.sh) in a Debian 13 (trixie) root on this
# machine: Wine 10, binutils 2.44, MinGW 12 and Clang 19 instead of Debian
# 12's. The root is made once with debootstrap and kept; later runs reuse it.
#
#   test-debian13.sh              the whole suite, as scripts/test.sh runs it
#   test-debian13.sh COMMAND...   COMMAND instead, in the checkout, once the
#                                 toolchain is installed (e.g. bash, or
#                                 "cd build && ctest -R e2e")
#
#   QUORVEL_DEBIAN13_DIR   where the root and its build folders live
#                          (build-debian13/ of this checkout unless set)
#   QUORVEL_DEBIAN_MIRROR  Debian's archive (http://deb.debian.org/debian)
#
# Inside, the checkout is at the same path as here, and its build folders
# (build/, build-x64/, ...) are the root's own, kept beside the root, so
# that neither release's builds or Wine prefixes meet the other's. All
# mounts are made in a mount and PID namespace of their own: they go when
# its last process ends, however the run ends, and so does anything the
# suite left running (a wineserver).
set -euo pipefail
checkout=$(cd "$(dirname "$0")/.." && pwd)
dir=${QUORVEL_DEBIAN13_DIR:-$checkout/build-debian13}
mirror=${QUORVEL_DEBIAN_MIRROR:-http://deb.debian.org/debian}
target=$dir/root
builds=(build build-x64 build-clang build-clang-x64 dist)

[ "$(id -u)" -eq 0 ] || { echo "test-debian13: debootstrap, mount and chroot need root" >&2; exit 1; }
bash "$checkout/scripts/setup.sh" --only debootstrap
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
target=$dir/root

# debootstrap mounts /proc and /sys in the root while it installs: in a
# namespace of its own those mounts go with it, even when it fails. A root
# counts as made only once debootstrap has finished; a half-made one is
# made again from nothing.
if [ ! -e "$dir/root.done" ]; then
  rm -rf --one-file-system "$target"
  echo "test-debian13: making a Debian 13 root in $target"
  unshare --mount --propagation private --pid --fork --kill-child \
    debootstrap --variant=minbase trixie "$target" "$mirror" >"$dir/debootstrap.log" 2>&1 ||
    { tail -n 20 "$dir/debootstrap.log"; echo "test-debian13: debootstrap failed (log: $dir/debootstrap.log)"; exit 1; }
  touch "$dir/root.done"
fi
cp /etc/resolv.conf "$target/etc/resolv.conf"

# The mount points, made here once: the checkout's path inside the root,
# and the build folders on both sides.
mkdir -p "$target$checkout"
for b in "${builds[@]}"; do mkdir -p "$dir/$b" "$checkout/$b"; done

inside() {
  set -euo pipefail
  mount -t proc proc "$target/proc"
  mount --rbind /sys "$target/sys"
  mount --rbind /dev "$target/dev"
  mount -t tmpfs tmpfs "$target/tmp"
  # A checkout under /tmp needs its mount point again, on the fresh tmpfs.
  mkdir -p "$target$checkout"
  mount --bind "$checkout" "$target$checkout"
  for b in "${builds[@]}"; do mount --bind "$dir/$b" "$target$checkout/$b"; done
  # The root's own environment: nothing of this machine's but the terminal.
  chroot "$target" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    LANG=C.UTF-8 TERM="${TERM:-dumb}" /bin/bash -c \
    'cd "$1" && . /etc/os-release && echo "test-debian13: inside $PRETTY_NAME" &&
     bash scripts/setup.sh && if [ $# -gt 1 ]; then shift; exec bash -c "$*"; else bash scripts/test.sh; fi' \
    bash "$checkout" "$@"
}
export -f inside
export target checkout dir
export builds_list="${builds[*]}"
status=0
unshare --mount --propagation private --pid --fork --kill-child bash -c 'read -ra builds <<<"$builds_list"; inside "$@"' bash "$@" ||
  status=$?
if [ $# -gt 0 ]; then
  echo "test-debian13: $* ended with status $status"
elif [ "$status" -eq 0 ]; then
  echo "test-debian13: the suite passed in Debian 13"
else
  echo "test-debian13: the suite failed in Debian 13 (status $status)"
fi
exit "$status"
