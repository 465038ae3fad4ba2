#!/usr/bin/env bash
# Reads the built DLL's export and import directories and its stdcall
# argument sizes, and fails on any difference from what callers link against
# (tests/binary/exports.txt).
set -uo pipefail
arch=${1:?usage: check_dll.sh x86|x64 Quorvel.DLL}
dll=$(readlink -f "${2:?usage: check_dll.sh x86|x64 Quorvel.DLL}")
here=$(dirname "${BASH_SOURCE[0]}")
# What differs by architecture: the file format, and the names gendef gives
# the exports from their code. x86's stdcall functions pop their arguments
# (ReadPort1@12); x64 has one calling convention, in which the caller
# cleans up, so gendef finds nothing to add.
case "$arch" in
  x86) format="PE32 i386 dll" ;;
  x64) format="PE32+ x86-64 dll" ;;
  *) echo "check_dll.sh: no architecture $arch"; exit 2 ;;
esac
source "$here/checks.sh"
source "$here/exports.sh"

tables=$(python3 "$here/pe_tables.py" "$dll") || { echo "FAIL: $dll is not a PE file it can read"; exit 1; }
field() { sed -n "s/^$1 //p" <<<"$tables"; }

check "$format" "$format" "$(field format)"
check "export directory module name" "Quorvel.DLL" "$(field export-name)"
check "ordinal base" "1" "$(field ordinal-base)"
check "export names and ordinals" "$(exports_as ordinal)" \
  "$(field export | awk '{print $2 "@" $1}' | sort | tr '\n' ' ')"
check "imported DLLs" "KERNEL32.DLL SETUPAPI.DLL " \
  "$(field import | awk '{print toupper($1)}' | sort -u | tr '\n' ' ')"

# gendef reads each export's code and names it with the bytes its return
# pops, where it pops any.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && gendef "$dll" >/dev/null 2>&1)
decorated=$(grep -v '^;' "$work/Quorvel.def" 2>/dev/null | sed -n '/^EXPORTS/,$p' | sed '1d' | awk '{print $1}' | sort | tr '\n' ' ')
check "names as the exports' code gives them" "$(exports_as "code-$arch")" "$decorated"

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "all binary checks passed"
