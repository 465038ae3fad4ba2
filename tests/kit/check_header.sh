#!/usr/bin/env bash
# Compiles a file that includes quorvel.h and calls every export, as C89, C99
# and C11 and as C++98, C++11, C++17 and C++20, with MinGW GCC and with Clang
# (MinGW and MSVC targets), warnings on and as errors.
set -uo pipefail
include=${1:?include folder}
source=${2:?calls.c}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
warn=(-Wall -Wextra -Werror -pedantic)
failures=0 passed=0

# Each object must import the five by their stdcall names, C linkage and
# dllimport: __imp__ReadPort1@12 and so on.
expected="__imp__ReadPort1@12 __imp__ReadPort2@12 __imp__USBInit@0 __imp__WritePort1@12 __imp__WritePort2@12 "
compile() { # label, command...
  local label=$1; shift
  if ! "$@" -I"$include" -c -o "$work/out.o" 2>"$work/err"; then
    echo "FAIL: $label"; sed 's/^/  /' "$work/err" | head -20; failures=$((failures + 1))
    return
  fi
  local imports
  imports=$(llvm-nm "$work/out.o" | awk '$1 == "U" && $2 ~ /^__imp__/ {print $2}' | sort | tr '\n' ' ')
  if [ "$imports" != "$expected" ]; then
    echo "FAIL: $label imports: $imports"; failures=$((failures + 1))
    return
  fi
  passed=$((passed + 1))
}

for std in c89 c99 c11; do
  compile "gcc -std=$std" i686-w64-mingw32-gcc -std="$std" "${warn[@]}" -x c "$source"
  compile "clang -std=$std (mingw)" clang --target=i686-w64-windows-gnu -std="$std" "${warn[@]}" -x c "$source"
  compile "clang -std=$std (msvc)" clang --target=i686-pc-windows-msvc -std="$std" "${warn[@]}" -x c "$source"
done
for std in c++98 c++11 c++17 c++20; do
  compile "g++ -std=$std" i686-w64-mingw32-g++ -std="$std" "${warn[@]}" -x c++ "$source"
  compile "clang++ -std=$std (mingw)" clang++ --target=i686-w64-windows-gnu -std="$std" "${warn[@]}" -x c++ "$source"
  compile "clang++ -std=$std (msvc)" clang++ --target=i686-pc-windows-msvc -std="$std" "${warn[@]}" -x c++ "$source"
done

echo "header: $passed compiled, $failures failed"
[ "$failures" -eq 0 ]
