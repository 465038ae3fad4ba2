#!/usr/bin/env bash
# Links a client against Quorvel.lib with lld-link, Microsoft's linker rules,
# and runs it under Wine beside the DLL.
set -euo pipefail
include=${1:?include folder} lib=${2:?Quorvel.lib} kit=${3:?tests/kit} bin=${4:?folder of Quorvel.DLL}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

clang --target=i686-pc-windows-msvc -Wall -Wextra -Werror -I"$include" -c "$kit/msvc_client.c" -o "$work/client.obj"
llvm-dlltool -m i386 -k -d "$kit/kernel32.def" -l "$work/kernel32.lib"
lld-link /nologo /subsystem:console /entry:ClientEntry /nodefaultlib \
  "$work/client.obj" "$lib" "$work/kernel32.lib" /out:"$bin/msvc_client.exe"

echo "Quorvel.lib resolves: $(llvm-nm "$work/client.obj" | awk '$1 == "U" && $2 ~ /^__imp__[RUW]/ {print $2}' | tr '\n' ' ')"
wine "$bin/msvc_client.exe" && status=0 || status=$?
echo "msvc_client.exe: $status export(s) answered other than -1"
exit "$status"
