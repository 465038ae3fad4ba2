#!/usr/bin/env bash
# Compiles a file that includes quorvel.h and calls every export, as C89, C99
# and C11 and as C++98, C++11, C++17 and C++20, with MinGW GCC and with Clang
# (MinGW and MSVC targets) for x86 or x64, warnings on and as errors.
set -uo pipefail
arch=${1:?x86 or x64} include=${2:?include folder} source=${3:?calls.c}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
warn=(-Wall -Wextra -Werror -pedantic)
failures=0 passed=0

# Each object must import every export with C linkage and dllimport: by their
# stdcall names on x86 (__imp__ReadPort1@12, ...), by their plain names on
# x64, which has one calling convention and no decoration (__imp_ReadPort1).
# The exports are listed in tests/binary/exports.txt.
case "$arch" in
  x86) cpu=i686 ;;
  x64) cpu=x86_64 ;;
  *) echo "check_header.sh: no architecture $arch"; exit 2 ;;
esac
source "$(dirname "${BASH_SOURCE[0]}")/../binary/exports.sh"
expected=$(exports_as "imp-$arch")
compile() { # label, command...
  local label=$1; shift
  if ! "$@" -I"$include" -c -o "$work/out.o" 2>"$work/err"; then
    echo "FAIL: $label"; sed 's/^/  /' "$work/err" | head -20; failures=$((failures + 1))
    return
  fi
  local imports
  imports=$(llvm-nm "$work/out.o" | awk '$1 == "U" && $2 ~ /^__imp_/ {print $2}' | sort | tr '\n' ' ')
  if [ "$imports" != "$expected" ]; then
    echo "FAIL: $label imports: $imports"; failures=$((failures + 1))
    return
  fi
  passed=$((passed + 1))
}

for std in c89 c99 c11; do
  compile "gcc -std=$std" $cpu-w64-mingw32-gcc -std="$std" "${warn[@]}" -x c "$source"
  compile "clang -std=$std (mingw)" clang --target=$cpu-w64-windows-gnu -std="$std" "${warn[@]}" -x c "$source"
  compile "clang -std=$std (msvc)" clang --target=$cpu-pc-windows-msvc -std="$std" "${warn[@]}" -x c "$source"
done
for std in c++98 c++11 c++17 c++20; do
  compile "g++ -std=$std" $cpu-w64-mingw32-g++ -std="$std" "${warn[@]}" -x c++ "$source"
  compile "clang++ -std=$std (mingw)" clang++ --target=$cpu-w64-windows-gnu -std="$std" "${warn[@]}" -x c++ "$source"
  compile "clang++ -std=$std (msvc)" clang++ --target=$cpu-pc-windows-msvc -std="$std" "${warn[@]}" -x c++ "$source"
done

echo "header ($arch): $passed compiled, $failures failed"
[ "$failures" -eq 0 ]
