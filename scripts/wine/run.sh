#!/usr/bin/env bash
# Runs one program of the test suite in the suite's Wine prefix: a Windows
# program (.exe) under the build's crash_watch.exe, the runner of every
# Windows program of the suite and of the kit's quorvel_add_device_test
# (tools/crash_watch/crash_watch.c: it calls the crashes, ends the program
# at QUORVEL_DEADLINE seconds and prints the verdict line the entries read);
# anything else (a check script) as it is, ended at the same deadline.
#
# ctest passes a test only on the program's own closing line, never on the
# exit code alone, because a program that crashes under Wine can still end
# with status 0.
#
# The program writes into a file of its own, which this script passes on as
# it grows (cmake/kit/quorvel_watch.sh says why).
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
program=${1:?usage: run.sh PROGRAM [ARGUMENTS...]}
shift
watch="$(dirname "$WINEPREFIX")/bin/crash_watch.exe"
output=$(mktemp "$(dirname "$WINEPREFIX")/run-output.XXXXXX")
trap 'rm -f "$output"' EXIT
deadline=${QUORVEL_DEADLINE:-0}

source "$(dirname "${BASH_SOURCE[0]}")/../../cmake/kit/quorvel_watch.sh"

case "$program" in
  *.exe)
    [ -f "$watch" ] || { echo "run.sh: no $watch: build it first"; exit 1; }
    limit=()
    [ "$deadline" -gt 0 ] && limit=(--limit "$deadline")
    quorvel_watch "$output" "$watch" "${limit[@]}" -- "$program" "$@"
    ;;
  *)
    # timeout puts the script in a process group of its own and ends all of it.
    quorvel_relay "$output" timeout -k 10 "$deadline" "$program" "$@"
    if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
      echo "run.sh: $(basename "$program") still running after ${deadline} s: ended"
    fi
    [ "$status" -eq 0 ] || echo "run.sh: $(basename "$program") ended with status $status"
    ;;
esac
# A process whose Wine side dies of a signal (no Windows exception: neither
# crash_watch nor the program's crash report sees it) ends with status 0,
# its output cut short. For a GoogleTest program, the test it was in says so.
if [ "$status" -eq 0 ]; then
  unfinished=$(tr -d '\r' <"$output" | awk '/^\[ RUN      \] / { test = $4 }
    /^\[       OK \] |^\[  FAILED  \] |^\[  SKIPPED \] / { if ($4 == test) test = "" }
    END { print test }')
  [ -z "$unfinished" ] ||
    echo "run.sh: $(basename "$program") ended with status 0 in $unfinished, which never finished: its process died under Wine"
fi
exit "$status"
