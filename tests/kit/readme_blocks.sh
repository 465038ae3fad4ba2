# Sourced: takes a README's marked blocks out, word for word.
#
#   <!-- the README test saves this as NAME -->     the next fenced block is
#                                                   the file NAME (a path in
#                                                   the user's folder)
#   <!-- the README test runs these lines (ARCH) -->
#                                                   the next fenced block is
#                                                   a shell script run in an
#                                                   ARCH (x86 or x64) prefix;
#                                                   a plain ``` block opening
#                                                   within 3 lines after it
#                                                   is what it must print
#   <!-- the README test runs these lines (ARCH, from 1.2) -->
#                                                   the same, for a kit of
#                                                   1.2 or later

# readme_pages SOURCE: the main README and the pages it sends its readers
# to, every docs/*.md but the kit's own README, which has its own folder.
readme_pages() {
  local page
  echo "$1/README.md"
  for page in "$1"/docs/*.md; do
    [ "$(basename "$page")" = kit-README.md ] || echo "$page"
  done
}

# readme_extract README... OUT: the files of all those pages into
# OUT/files/, each script into OUT/blocks/N.sh (numbered through the pages
# in order) with N.arch, N.since (the version it needs, when it says) and,
# when it has one, N.expected.
readme_extract() {
  local out=${*: -1}
  mkdir -p "$out/files" "$out/blocks"
  awk -v out="$out" '
    function finish() { close(target); target = ""; inside = 0 }
    FNR == 1 { kind = ""; after = 0 }
    inside && /^```/ { finish(); if (kind == "run") after = FNR; kind = ""; next }
    inside { print > target; next }
    /^<!-- the README test saves this as [^ ]+ -->$/ {
      kind = "save"; name = $8; after = 0; next }
    /^<!-- the README test runs these lines \((x86|x64)(, from [0-9.]+)?\) -->$/ {
      kind = "run"; arch = $8; gsub(/[(),]/, "", arch); since = ""
      if ($9 == "from") { since = $10; gsub(/\)/, "", since) }
      after = 0; next }
    /^```/ && kind == "save" {
      target = out "/files/" name; inside = 1
      if (name ~ /\//) { folder = target; sub(/\/[^\/]*$/, "", folder); system("mkdir -p \"" folder "\"") }
      next }
    /^```/ && kind == "run" {
      ++n; target = out "/blocks/" n ".sh"; inside = 1
      print arch > (out "/blocks/" n ".arch"); close(out "/blocks/" n ".arch")
      if (since != "") { print since > (out "/blocks/" n ".since"); close(out "/blocks/" n ".since") }
      next }
    /^```$/ && after && FNR - after <= 3 { target = out "/blocks/" n ".expected"; inside = 1; after = 0; next }
    /^```/ { after = 0 }
  ' "${@:1:$#-1}"
}
