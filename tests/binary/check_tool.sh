#!/usr/bin/env bash
# Reads quorvel.exe's import directory: it must run on a bare Windows with
# Quorvel.DLL beside it (no MinGW runtime DLL), and reach the device only
# through Quorvel.DLL's exports.
set -uo pipefail
arch=${1:?usage: check_tool.sh x86|x64 quorvel.exe}
exe=$(readlink -f "${2:?usage: check_tool.sh x86|x64 quorvel.exe}")
case "$arch" in
  x86) format="PE32 i386 program" ;;
  x64) format="PE32+ x86-64 program" ;;
  *) echo "check_tool.sh: no architecture $arch"; exit 2 ;;
esac
here=$(dirname "${BASH_SOURCE[0]}")
source "$here/checks.sh"

tables=$(python3 "$here/pe_tables.py" "$exe") || { echo "FAIL: $exe is not a PE file it can read"; exit 1; }
# The names one DLL's import table lists (any case of its name), sorted, on one line.
imported_from() {
  awk -v dll="$1" '$1 == "import" && toupper($2) == toupper(dll) {print $3}' <<<"$tables" | sort | tr '\n' ' '
}

check "$format" "$format" "$(sed -n 's/^format //p' <<<"$tables")"
check "console subsystem" "console" "$(sed -n 's/^subsystem //p' <<<"$tables")"

# msvcrt.dll is the C runtime every Windows ships; libstdc++ and
# winpthreads are linked in, so no libstdc++-6.dll or libwinpthread-1.dll.
imports=$(awk '$1 == "import" {print toupper($2)}' <<<"$tables" | sort -u | tr '\n' ' ')
check "imported DLLs" "KERNEL32.DLL MSVCRT.DLL QUORVEL.DLL VERSION.DLL " "$imports"

# `quorvel list` reads the DLL's own device list (GetDevicePath), so it
# numbers and chooses as USBInit does; --device goes through sessions.
check "Quorvel.DLL exports it imports" \
  "CloseSession GetDevicePath OpenSession OpenSessionPath ReadPort1Ex ReadPort2Ex ReadSessionPort ReadSessionStream StartSessionStream StopSessionStream USBInit WritePort1Ex WritePort2Ex WriteSessionPort " \
  "$(imported_from Quorvel.DLL)"

# No walk of SetupAPI's list of its own: the DLL's scan rules are the only ones.
check "SETUPAPI calls it imports" "" "$(imported_from SETUPAPI.dll)"

# Transfers go through Quorvel.DLL: the tool itself does no device I/O.
io=$(imported_from KERNEL32.dll | tr ' ' '\n' |
     grep -xE 'ReadFile|ReadFileEx|WriteFile|WriteFileEx|DeviceIoControl|CancelIo|CancelIoEx|GetOverlappedResult' |
     tr '\n' ' ')
check "device I/O calls it imports from KERNEL32" "" "$io"

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "all binary checks of quorvel.exe passed"
