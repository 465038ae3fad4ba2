#!/usr/bin/env bash
# clone_prefix.sh TEMPLATE PREFIX: PREFIX made afresh as a copy of TEMPLATE.
# The files are hard links (a prefix holds 0.6 GB of DLLs, a WoW64 one
# 1.3 GB: a real copy per entry would cost gigabytes and seconds each); Wine
# only reads those. The registry files, which the wineserver rewrites, and
# the update stamp are real copies, so that nothing a prefix's server writes
# reaches the template or another copy.
set -euo pipefail
template=${1:?template prefix} prefix=${2:?prefix to make}
rm -rf "$prefix" "$prefix.new"
# Shared with other copies, excluded while start.sh makes the template's
# DLLs one file with the other architecture's: hardlink(1) swaps each file
# for a link through a temporary name, and a copy that lists the folder
# then meets a name that is gone ("cp: cannot stat ...hardlink-temporary").
exec 9>"$template.lock"
flock -s 9
cp -al "$template" "$prefix.new"
for f in "$template"/*.reg "$template"/.update-timestamp; do
  [ -e "$f" ] && cp --remove-destination "$f" "$prefix.new/$(basename "$f")"
done
mv "$prefix.new" "$prefix"
