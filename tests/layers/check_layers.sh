#!/bin/sh
# check_layers.sh DIR LAYER...: the access layer's folders keep their order.
# The LAYERs are folders of DIR from the bottom up. A source or header in a
# layer's folder or its internal/ folder includes the headers of its own
# layer and of the layers below it, never one of a layer above; it names
# them by bare file name, and no header name is in two layers (the include
# path would find only one of them). The include path of each layer already
# keeps its sources from a header above it; this check also covers the
# headers, which compile with the include path of whoever includes them.
set -eu
dir=${1%/}
shift
headers=$(mktemp)
trap 'rm -f "$headers"' EXIT
level=0
for layer in "$@"; do
  for h in "$dir/$layer"/*.h "$dir/$layer"/internal/*.h; do
    if [ -e "$h" ]; then printf '%s %s %s\n' "${h##*/}" "$level" "$layer" >> "$headers"; fi
  done
  level=$((level + 1))
done

files=$(for layer in "$@"; do
  find "$dir/$layer" -maxdepth 2 -type f \( -name '*.h' -o -name '*.c' -o -name '*.cpp' \)
done | sort)

awk -v root="$dir/" -v order="$*" '
  BEGIN {
    n = split(order, names, " ")
    for (i = 1; i <= n; ++i) levelOf[names[i]] = i - 1
  }
  FNR == NR {
    if ($1 in layerOf) {
      printf "%s is in both %s and %s\n", $1, layerOf[$1], $3
      bad = 1
    }
    level[$1] = $2
    layerOf[$1] = $3
    next
  }
  FNR == 1 {
    path = substr(FILENAME, length(root) + 1)
    split(path, parts, "/")
    own = levelOf[parts[1]]
  }
  /^[ \t]*#[ \t]*include[ \t]*["<]/ {
    name = $0
    sub(/^[^"<]*["<]/, "", name)
    sub(/[">].*$/, "", name)
    if (name ~ /\// && !/^[ \t]*#[ \t]*include[ \t]*</) {
      printf "%s:%d: includes \"%s\" by a path; name the header alone\n", path, FNR, name
      bad = 1
    } else if ((name in level) && level[name] > own) {
      printf "%s:%d: includes %s of the %s layer, above its own (%s)\n", path, FNR, name,
             layerOf[name], parts[1]
      bad = 1
    }
  }
  END { exit bad }
' "$headers" $files || {
  echo "order of the layers, from the bottom up: $*"
  exit 1
}
echo "layers ok: $*"
