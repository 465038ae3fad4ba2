#!/usr/bin/env bash
# Reads the built DLL's export and import directories and its stdcall
# argument sizes, and fails on any difference from what callers link against.
set -uo pipefail
dll=$(readlink -f "${1:?usage: check_dll.sh Quorvel.DLL}")
failures=0
check() { # what, expected, actual
  if [ "$2" == "$3" ]; then
    echo "ok:   $1"
  else
    echo "FAIL: $1"; echo "  expected: $2"; echo "  actual:   $3"; failures=$((failures + 1))
  fi
}

dump=$(objdump -p "$dll")

check "PE32 i386 DLL" "pei-i386" "$(objdump -f "$dll" | sed -n 's/.*file format //p')"
check "export directory module name" "Quorvel.DLL" "$(sed -n 's/^Name[[:space:]]*[0-9a-f]* //p' <<<"$dump")"
check "ordinal base" "1" "$(sed -n 's/^Ordinal Base[[:space:]]*//p' <<<"$dump")"

# "[   i] name" rows of the name pointer table: i is the ordinal less the base.
names=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" |
        sed -n 's/^[[:space:]]*\[ *\([0-9]*\)\] \(.*\)$/\2=\1/p' |
        awk -F= '{print $1 "@" $2 + 1}' | sort | tr '\n' ' ')
check "export names and ordinals" "ReadPort1@1 ReadPort2@2 USBInit@5 WritePort1@3 WritePort2@4 " "$names"

imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump" | tr '[:lower:]' '[:upper:]' | sort | tr '\n' ' ')
check "imported DLLs" "KERNEL32.DLL SETUPAPI.DLL " "$imports"

# gendef reads each export's code and names it with the bytes its return pops.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && gendef "$dll" >/dev/null 2>&1)
decorated=$(grep -v '^;' "$work/Quorvel.def" 2>/dev/null | sed -n '/^EXPORTS/,$p' | sed '1d' | awk '{print $1}' | sort | tr '\n' ' ')
check "stdcall argument sizes" "ReadPort1@12 ReadPort2@12 USBInit WritePort1@12 WritePort2@12 " "$decorated"

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "all binary checks passed"
