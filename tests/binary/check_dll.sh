#!/usr/bin/env bash
# Reads the built DLL's export and import directories and its stdcall
# argument sizes, and fails on any difference from what callers link against.
set -uo pipefail
arch=${1:?usage: check_dll.sh x86|x64 Quorvel.DLL}
dll=$(readlink -f "${2:?usage: check_dll.sh x86|x64 Quorvel.DLL}")
# What differs by architecture: objdump's name of the file format, and the
# names gendef gives the exports from their code. x86's stdcall functions
# pop their arguments (ReadPort1@12); x64 has one calling convention, in
# which the caller cleans up, so gendef finds nothing to add.
case "$arch" in
  x86) format=pei-i386 label="PE32 i386 DLL"
       from_code="ReadPort1@12 ReadPort1Ex@16 ReadPort2@12 ReadPort2Ex@16 USBInit "
       from_code+="WritePort1@12 WritePort1Ex@16 WritePort2@12 WritePort2Ex@16 " ;;
  x64) format=pei-x86-64 label="PE32+ x86-64 DLL"
       from_code="ReadPort1 ReadPort1Ex ReadPort2 ReadPort2Ex USBInit WritePort1 WritePort1Ex WritePort2 WritePort2Ex " ;;
  *) echo "check_dll.sh: no architecture $arch"; exit 2 ;;
esac
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

dump=$(objdump -p "$dll")

check "$label" "$format" "$(objdump -f "$dll" | sed -n 's/.*file format //p')"
check "export directory module name" "Quorvel.DLL" "$(sed -n 's/^Name[[:space:]]*[0-9a-f]* //p' <<<"$dump")"
check "ordinal base" "1" "$(sed -n 's/^Ordinal Base[[:space:]]*//p' <<<"$dump")"

# "[   i] name" rows of the name pointer table: i is the ordinal less the base.
names=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" |
        sed -n 's/^[[:space:]]*\[ *\([0-9]*\)\] \(.*\)$/\2=\1/p' |
        awk -F= '{print $1 "@" $2 + 1}' | sort | tr '\n' ' ')
# 1-5 as since 1.0, 6-9 the Ex calls of 1.2.
check "export names and ordinals" \
  "ReadPort1@1 ReadPort1Ex@6 ReadPort2@2 ReadPort2Ex@7 USBInit@5 WritePort1@3 WritePort1Ex@8 WritePort2@4 WritePort2Ex@9 " \
  "$names"

imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump" | tr '[:lower:]' '[:upper:]' | sort | tr '\n' ' ')
check "imported DLLs" "KERNEL32.DLL SETUPAPI.DLL " "$imports"

# gendef reads each export's code and names it with the bytes its return
# pops, where it pops any.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && gendef "$dll" >/dev/null 2>&1)
decorated=$(grep -v '^;' "$work/Quorvel.def" 2>/dev/null | sed -n '/^EXPORTS/,$p' | sed '1d' | awk '{print $1}' | sort | tr '\n' ' ')
check "names as the exports' code gives them" "$from_code" "$decorated"

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "all binary checks passed"
