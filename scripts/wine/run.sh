#!/usr/bin/env bash
# Runs one program of the test suite in the suite's Wine prefix: a Windows
# program (.exe) under the build's crash_watch.exe, the runner of every
# Windows program of the suite and of the kit's quorvel_add_device_test
# (tools/crash_watch/crash_watch.c: it calls the crashes, ends the program
# at QUORVEL_DEADLINE seconds, or QUORVEL_GRACE seconds after a test last
# said it went on, and prints the verdict line the entries read, which
# requires the line starting with QUORVEL_CLOSING_LINE when that is set);
# anything else (a check script) as it is, ended at the same deadline.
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
    options=()
    [ "$deadline" -gt 0 ] && options+=(--limit "$deadline")
    [ -z "${QUORVEL_GRACE:-}" ] || options+=(--grace "$QUORVEL_GRACE")
    [ -z "${QUORVEL_CLOSING_LINE:-}" ] || options+=(--closing-line "$QUORVEL_CLOSING_LINE")
    quorvel_watch "$output" "$watch" "${options[@]}" -- "$program" "$@"
    ;;
  *)
    # timeout puts the script in a process group of its own and ends all of it.
    quorvel_relay "$output" timeout -k 10 "$deadline" "$program" "$@"
    if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
      echo "run.sh: $(basename "$program") ended at its limit of ${deadline} s"
    fi
    [ "$status" -eq 0 ] || echo "run.sh: $(basename "$program") ended with status $status"
    ;;
esac
exit "$status"
