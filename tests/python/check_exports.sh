#!/bin/sh
# check_exports.sh MODULE ACCESS REQUIRED LIB...: the extension module
# exports exactly what the access layer ACCESS exports plus
# PyInit__ZavZoltST, every name in REQUIRED is among its exports, and each
# LIB (libfifo2.so, libfifo3.so) is a needed library of it.
set -eu
module=$1
access=$2
required=$3
shift 3
exports() { nm -D --defined-only "$1" | awk '{print $3}' | sort -u; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
exports "$module" > "$tmp/module"
{ exports "$access"; echo PyInit__ZavZoltST; } | sort -u > "$tmp/want"
status=0
if ! cmp -s "$tmp/module" "$tmp/want"; then
  echo "exports differ from the access layer's and PyInit__ZavZoltST (< missing, > extra):"
  diff "$tmp/want" "$tmp/module" || true
  status=1
fi
grep -v '^#' "$required" | grep -v '^$' | sort -u > "$tmp/required"
missing=$(comm -23 "$tmp/required" "$tmp/module")
if [ -n "$missing" ]; then
  echo "required names not exported:"
  echo "$missing"
  status=1
fi
entry=$(grep -c '^PyInit_' "$tmp/module" || true)
if [ "$entry" -ne 1 ]; then
  echo "expected one Python entry point, found $entry"
  status=1
fi
needed=$(readelf -d "$module" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
for lib in "$@"; do
  if ! printf '%s\n' "$needed" | grep -qx "$lib"; then
    echo "$lib is not a needed library"
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "exports ok"
exit "$status"
