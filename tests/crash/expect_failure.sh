#!/usr/bin/env bash
# Runs a program that is meant to fail in one stated way, through run.sh (so
# as crash_watch's debuggee, with run.sh's bounds), and passes only when its
# output proves it: every line named with --must is there (the program got
# where it was meant to, the failure was reported by name), and no line
# named with --must-not is. "It failed somehow" proves nothing: a program
# that is missing, a crash_watch that is missing, a device that did not plug
# in or a DLL that did not load fail too, and must fail the entry.
#
#   expect_failure.sh NAME [--must 'REGEX::WHAT ITS ABSENCE MEANS']...
#                          [--must-not 'REGEX::WHAT ITS PRESENCE MEANS']...
#                          -- PROGRAM [ARGUMENTS...]
#
# REGEX is an extended regular expression matched against whole output
# lines (carriage returns removed). The last line is either
# "expect_failure: NAME: failed as it should" or, for each line missing or
# present when it must not be, "expect_failure: NAME: FAIL: WHAT ...".
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
name=${1:?usage: expect_failure.sh NAME [--must R::W]... [--must-not R::W]... -- PROGRAM [ARGUMENTS...]}
shift
musts=() must_nots=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
  case "$1" in
    --must) musts+=("$2"); shift 2 ;;
    --must-not) must_nots+=("$2"); shift 2 ;;
    *) echo "expect_failure: $name: FAIL: unknown option $1"; exit 2 ;;
  esac
done
[ "${1:-}" = -- ] && shift
[ $# -gt 0 ] || { echo "expect_failure: $name: FAIL: no program named"; exit 2; }
[ ${#musts[@]} -gt 0 ] || { echo "expect_failure: $name: FAIL: no --must line: the entry would prove nothing"; exit 2; }

output=$(mktemp)
trap 'rm -f "$output"' EXIT
# Passed on as it comes, and kept for the checks, its standard error with it
# (where the runner says what it retried).
bash "$here/../../scripts/wine/run.sh" "$@" 2>&1 | tee "$output"
tr -d '\r' <"$output" >"$output.lines" && mv "$output.lines" "$output"

failures=0
for rule in "${musts[@]}"; do
  regex=${rule%%::*} meaning=${rule#*::}
  if ! grep -Eq -- "$regex" "$output"; then
    echo "expect_failure: $name: FAIL: $meaning (no line matches '$regex')"
    failures=$((failures + 1))
  fi
done
for rule in "${must_nots[@]}"; do
  regex=${rule%%::*} meaning=${rule#*::}
  if line=$(grep -Em1 -- "$regex" "$output"); then
    echo "expect_failure: $name: FAIL: $meaning ($line)"
    failures=$((failures + 1))
  fi
done
if [ "$failures" -gt 0 ]; then
  # What run.sh or crash_watch said of a program that did not start, first
  # among the causes.
  grep -E '^(run\.sh: no |crash_watch: failed: .* (cannot start|lost))' "$output" |
    sed "s/^/expect_failure: $name: FAIL: it did not run: /"
  exit 1
fi
echo "expect_failure: $name: failed as it should"
