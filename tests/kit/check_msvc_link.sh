#!/usr/bin/env bash
# Links a client against Quorvel.lib with lld-link, Microsoft's linker rules,
# and runs it under Wine beside the DLL: for x86 or x64.
set -euo pipefail
arch=${1:?x86 or x64} include=${2:?include folder} lib=${3:?Quorvel.lib} kit=${4:?tests/kit}
bin=${5:?folder of Quorvel.DLL}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# kernel32.def names KERNEL32's functions as x86 stdcall (ExitProcess@4);
# x64 has no such decoration, so there the names lose it.
case "$arch" in
  x86) target=i686-pc-windows-msvc machine=i386
       cp "$kit/kernel32.def" "$work/kernel32.def" ;;
  x64) target=x86_64-pc-windows-msvc machine=i386:x86-64
       sed 's/\([A-Za-z0-9_]\)@[0-9]*/\1/' "$kit/kernel32.def" >"$work/kernel32.def" ;;
  *) echo "check_msvc_link.sh: no architecture $arch"; exit 2 ;;
esac

clang --target=$target -Wall -Wextra -Werror -I"$include" -c "$kit/msvc_client.c" -o "$work/client.obj"
llvm-dlltool -m $machine -k -d "$work/kernel32.def" -l "$work/kernel32.lib"
# Linked in a folder of its own with a copy of the DLL beside it: bin/ is
# shared by the entries that run at the same time, and a program written
# there while others start would be a file changing under them.
lld-link /nologo /subsystem:console /entry:ClientEntry /nodefaultlib \
  "$work/client.obj" "$lib" "$work/kernel32.lib" /out:"$work/msvc_client.exe"
cp "$bin/Quorvel.DLL" "$work/"

echo "Quorvel.lib resolves: $(llvm-nm "$work/client.obj" | awk '$1 == "U" && $2 ~ /^__imp__?[RUW]/ {print $2}' | tr '\n' ' ')"
# Under crash_watch, as run.sh runs programs: a crash Wine lets pass (in the
# DLL's detach as the client exits) is reported, and fails the entry.
# It ends in well under a second; a hung one is ended after 20 s, and named.
wine "$bin/crash_watch.exe" --limit 20 "$work/msvc_client.exe" && status=0 || status=$?
if [ "$status" -eq 124 ]; then
  echo "msvc_client.exe: still running after 20 s: ended"
  exit "$status"
fi
echo "msvc_client.exe: $status export(s) answered other than -1"
exit "$status"
