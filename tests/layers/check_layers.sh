#!/bin/sh
# check_layers.sh ROOT REACHED LEVEL...: the folders of the access layer keep
# their order.
#
# Each LEVEL names the folders of one level, relative to ROOT and joined by
# commas, from the bottom up; folders of one level are beside each other.
# A source or header of a folder (or of its internal/ folder) includes the
# headers of its own folder and of the levels below, never one of a level
# above or of a folder beside it; it names them by bare file name, and no
# header name is in two folders (the include path would find only one).
#
# REACHED lists what the access layer's include paths reach: lines of "FOLDER
# DIR", FOLDER the folder of a layer's sources and DIR one folder on its
# include path. Every DIR must be a folder of the order (or its internal/
# folder), at the level of FOLDER or below it and, at its level, FOLDER
# itself. The include paths already keep each layer's sources from a header
# above it; the include check also covers the headers, which compile with
# the include path of whoever includes them.
set -eu
root=${1%/}
reached=$2
shift 2
folders=$(mktemp)
headers=$(mktemp)
trap 'rm -f "$folders" "$headers"' EXIT
level=0
for names in "$@"; do
  for folder in $(echo "$names" | tr ',' ' '); do
    if [ ! -d "$root/$folder" ]; then
      echo "$folder: named in the order of the layers but not a folder"
      exit 1
    fi
    printf '%s %s\n' "$folder" "$level" >> "$folders"
    for h in "$root/$folder"/*.h "$root/$folder"/internal/*.h; do
      if [ -e "$h" ]; then printf '%s %s %s\n' "${h##*/}" "$level" "$folder" >> "$headers"; fi
    done
  done
  level=$((level + 1))
done

files=$(while read -r folder _; do
  find "$root/$folder" -maxdepth 2 -type f \( -name '*.h' -o -name '*.c' -o -name '*.cpp' \)
done < "$folders" | sort)

awk -v root="$root/" '
  function folderOf(path) {
    sub(/\/internal$/, "", path)
    return path
  }
  FILENAME == ARGV[1] { levelOf[$1] = $2; next }
  FILENAME == ARGV[2] {
    if ($1 in folderAt) {
      printf "%s is in both %s and %s\n", $1, folderAt[$1], $3
      bad = 1
    }
    headerLevel[$1] = $2
    folderAt[$1] = $3
    next
  }
  FILENAME == ARGV[3] {
    own = $1
    dir = $2
    if (substr(dir, 1, length(root)) == root) dir = substr(dir, length(root) + 1)
    dir = folderOf(dir)
    if (!(dir in levelOf)) {
      printf "%s: its include path reaches %s, which the order of the layers does not name\n",
             own, $2
      bad = 1
    } else if (levelOf[dir] > levelOf[own] || (levelOf[dir] == levelOf[own] && dir != own)) {
      printf "%s: its include path reaches %s, of a level above its own or beside it\n", own, $2
      bad = 1
    }
    next
  }
  FNR == 1 {
    path = substr(FILENAME, length(root) + 1)
    own = path
    sub(/\/[^\/]*$/, "", own)
    own = folderOf(own)
  }
  /^[ \t]*#[ \t]*include[ \t]*["<]/ {
    name = $0
    sub(/^[^"<]*["<]/, "", name)
    sub(/[">].*$/, "", name)
    if (name ~ /\// && !/^[ \t]*#[ \t]*include[ \t]*</) {
      printf "%s:%d: includes \"%s\" by a path; name the header alone\n", path, FNR, name
      bad = 1
    } else if ((name in headerLevel) && headerLevel[name] > levelOf[own]) {
      printf "%s:%d: includes %s of %s, a level above its own (%s)\n", path, FNR, name,
             folderAt[name], own
      bad = 1
    } else if ((name in headerLevel) && headerLevel[name] == levelOf[own] && folderAt[name] != own) {
      printf "%s:%d: includes %s of %s, a folder beside its own (%s)\n", path, FNR, name,
             folderAt[name], own
      bad = 1
    }
  }
  END { exit bad }
' "$folders" "$headers" "$reached" $files || {
  echo "order of the layers, from the bottom up: $*"
  exit 1
}
echo "layers ok: $*"
