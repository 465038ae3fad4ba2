# What the binary checks share: check() counts the differences between what
# a built file must show and what pe_tables.py or gendef read from it.
failures=0
check() { # what, expected, actual
  if [ "$2" == "$3" ]; then
    echo "ok:   $1"
  else
    echo "FAIL: $1"; echo "  expected: $2"; echo "  actual:   $3"; failures=$((failures + 1))
  fi
}
