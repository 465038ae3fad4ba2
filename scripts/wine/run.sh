#!/usr/bin/env bash
# Runs one program of the test suite in the suite's Wine prefix: a Windows
# program (.exe) under Wine, anything else (a check script) as it is.
#
# ctest passes a test only on the program's own closing line, never on the
# exit code alone, because a program that crashes under Wine can still end
# with status 0. The status is printed all the same when it is not 0, so that
# a test's output says how the program ended.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
program=${1:?usage: run.sh PROGRAM [ARGUMENTS...]}
shift
# stdin from /dev/null: nothing under Wine waits on the terminal.
case "$program" in
  *.exe) wine "$program" "$@" </dev/null ;;
  *) "$program" "$@" </dev/null ;;
esac
status=$?
[ "$status" -eq 0 ] || echo "run.sh: $(basename "$program") ended with status $status"
exit "$status"
