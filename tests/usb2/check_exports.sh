#!/bin/sh
# check_exports.sh LIB EXPECTED: the library's defined dynamic symbols are
# exactly the names in EXPECTED, and it leaves iniOptions, TimeStampFPrint
# and JustFPrint to its loader.
set -eu
lib=$1
expected=$2
got=$(nm -D --defined-only "$lib" | awk '{print $3}' | sort)
want=$(sort "$expected")
if [ "$got" != "$want" ]; then
  echo "exported names differ from $expected:"
  printf '%s\n' "$got" > /tmp/exports.$$
  printf '%s\n' "$want" | diff - /tmp/exports.$$ || true
  rm -f /tmp/exports.$$
  exit 1
fi
undefined=$(nm -D --undefined-only "$lib" | awk '{print $2}')
for name in iniOptions TimeStampFPrint JustFPrint; do
  if ! printf '%s\n' "$undefined" | grep -qx "$name"; then
    echo "$name is not left to the loader"
    exit 1
  fi
done
echo "exports ok"
