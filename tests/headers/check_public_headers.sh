#!/bin/sh
# check_public_headers.sh ROOT CXX STD FOLDER... [-- USERHEADER...]: every
# header a user program may include compiles for it. FOLDERs, relative to
# ROOT, are the folders of the headers user programs include; each header in
# them (internal/ folders are the SDK's own and are left out) is compiled
# alone, included twice, as C++ of standard STD with warnings as errors, with
# those folders only on the include path, and must pull in no header of an
# internal/ folder. The headers are found in the tree, so one added later is
# checked too.
#
# A USERHEADER (relative to ROOT) is the one header a library's users
# include: its folder holds it and the headers it reaches, and nothing of
# the library's own, which belongs in internal/.
set -eu
root=${1%/}
cxx=$2
std=$3
shift 3
folders=
userHeaders=
while [ $# -gt 0 ]; do
  if [ "$1" = "--" ]; then
    shift
    userHeaders="$*"
    break
  fi
  folders="$folders $1"
  shift
done
set -- $folders
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
includes=
for folder in "$@"; do includes="$includes -I$root/$folder"; done

bad=0
count=0
for folder in "$@"; do
  for header in "$root/$folder"/*.h; do
    [ -e "$header" ] || continue
    name=${header##*/}
    count=$((count + 1))
    printf '#include "%s"\n#include "%s"\n' "$name" "$name" > "$work/user.cpp"
    # -H lists every header the compiler opens, one per line after dots.
    # shellcheck disable=SC2086
    if ! "$cxx" -std="$std" -Wall -Wextra -Werror -fsyntax-only -H $includes "$work/user.cpp" \
        > "$work/out" 2>&1; then
      echo "$folder/$name does not compile alone for a user program:"
      grep -v '^\.' "$work/out" | head -20
      bad=1
    elif grep '^\.\.* ' "$work/out" | grep -F "$root/" | grep -q '/internal/'; then
      echo "$folder/$name pulls in the SDK's own headers:"
      grep '^\.\.* ' "$work/out" | grep -F "$root/" | grep '/internal/'
      bad=1
    fi
  done
done
for user in $userHeaders; do
  folder=${user%/*}
  printf '#include "%s"\n' "${user##*/}" > "$work/user.cpp"
  # shellcheck disable=SC2086
  if ! "$cxx" -std="$std" -fsyntax-only -H $includes "$work/user.cpp" > "$work/out" 2>&1; then
    echo "$user does not compile for a user program"
    bad=1
    continue
  fi
  for header in "$root/$folder"/*.h; do
    [ -e "$header" ] || continue
    [ "$header" = "$root/$user" ] && continue
    if ! grep '^\.\.* ' "$work/out" | sed 's/^\.\.* //' | grep -qxF "$header"; then
      echo "$folder/${header##*/} is not reached from $user: the library's own headers go to $folder/internal/"
      bad=1
    fi
  done
done
if [ "$count" -eq 0 ]; then
  echo "no headers found in: $*"
  exit 1
fi
[ "$bad" -eq 0 ] || exit 1
echo "$count public headers compile alone"
