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
cp -al "$template" "$prefix.new"
for f in "$template"/*.reg "$template"/.update-timestamp; do
  [ -e "$f" ] && cp --remove-destination "$f" "$prefix.new/$(basename "$f")"
done
mv "$prefix.new" "$prefix"
