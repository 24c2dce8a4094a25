#!/bin/sh
# no_scratch_left.sh ISOLATED_ETC: the private /etc helper makes its folders
# in TMPDIR and leaves none behind there, whether the command succeeds or
# fails, the overlay cannot be set up, or a signal ends the run. Every mount
# the helper makes is logged (a mount on PATH that calls the real one), so
# the test also sees where the scratch folder was.
set -eu
wrapper=$1
real_mount=$(command -v mount)
base=$(mktemp -d "${TMPDIR:-/tmp}/zavselftest.XXXXXX")
trap 'rm -rf "$base"' EXIT
mkdir "$base/tmp" "$base/bin"
cat > "$base/bin/mount" <<SHIM
#!/bin/sh
echo "\$*" >> "$base/mounts.log"
case "\$*" in
  *overlay*) [ ! -e "$base/no-overlay" ] || exit 32 ;;
esac
exec "$real_mount" "\$@"
SHIM
chmod +x "$base/bin/mount"
run() {
  TMPDIR="$base/tmp" PATH="$base/bin:$PATH" "$wrapper" "$@"
}
fail=0
check() {
  what=$1
  left=$(ls -A "$base/tmp")
  if [ -n "$left" ]; then
    echo "$what: left in TMPDIR: $left" >&2
    fail=1
  fi
  scratch=$(sed -n 's/^-t tmpfs zavetc \(.*\)$/\1/p' "$base/mounts.log" 2>/dev/null || true)
  case "$scratch" in
    "$base/tmp/zavetc."*) ;;
    *) echo "$what: the scratch folder was not made in TMPDIR: '$scratch'" >&2; fail=1 ;;
  esac
  rm -f "$base/mounts.log"
}

run sh -c 'case "$PWD" in "$TMPDIR"/zavtest.*) ;; *) exit 1 ;; esac; echo x > /etc/ZavtronicDevices.ini' ||
  { echo "the command did not run in a folder of TMPDIR" >&2; fail=1; }
check "a command that succeeds"

status=0
run sh -c 'exit 3' || status=$?
[ "$status" -eq 3 ] || { echo "a failing command: status $status, not 3" >&2; fail=1; }
check "a command that fails"

touch "$base/no-overlay"
status=0
run true 2>/dev/null || status=$?
[ "$status" -eq 1 ] || { echo "no overlay: status $status, not 1" >&2; fail=1; }
check "an overlay that cannot be set up"
rm "$base/no-overlay"

# A signal as from a terminal: to the helper and to its command.
# Not through run: $! must be the helper itself, not a subshell around it.
TMPDIR="$base/tmp" PATH="$base/bin:$PATH" "$wrapper" \
  sh -c 'echo $$ > "$0"; exec sleep 60' "$base/command.pid" &
helper=$!
tries=0
while [ ! -s "$base/command.pid" ] && [ "$tries" -lt 300 ]; do
  tries=$((tries + 1))
  sleep 0.1
done
status=0
if [ -s "$base/command.pid" ]; then
  kill -TERM "$helper" "$(cat "$base/command.pid")"
  wait "$helper" || status=$?
else
  echo "the command never started" >&2
  kill -TERM "$helper" 2>/dev/null || true
  wait "$helper" || true
  fail=1
fi
[ "$status" -ne 0 ] || { echo "a signalled run reported success" >&2; fail=1; }
check "a run ended by a signal"

[ "$fail" -eq 0 ] && echo "no scratch folder left"
exit "$fail"
