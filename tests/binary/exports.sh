# exports_as FORM: the expected exports of tests/binary/exports.txt, sorted,
# on one line, each written as FORM says:
#   ordinal   ReadPort1@1 (name and ordinal)
#   code-x86  ReadPort1@12, USBInit (as gendef names them from their code)
#   code-x64  ReadPort1 (no decoration)
#   imp-x86   __imp__ReadPort1@12, __imp__USBInit@0 (a 32-bit caller's import)
#   imp-x64   __imp_ReadPort1
exports_as() {
  awk -v form="$1" '
    /^#/ || NF == 0 { next }
    form == "ordinal"  { print $2 "@" $1; next }
    form == "code-x86" { print ($3 > 0 ? $2 "@" $3 : $2); next }
    form == "code-x64" { print $2; next }
    form == "imp-x86"  { print "__imp__" $2 "@" $3; next }
    form == "imp-x64"  { print "__imp_" $2; next }
    { print "exports_as: no form " form > "/dev/stderr"; exit 2 }
  ' "$(dirname "${BASH_SOURCE[0]}")/exports.txt" | sort | tr '\n' ' '
}
