#!/bin/sh
# real_etc_untouched.sh TEST_PROGRAM ISOLATED_ETC: runs a C++ test program and
# a scripted test that both write /etc/ZavtronicDevices.ini, and checks that
# the real /etc holds afterwards exactly what it held before.
set -eu
program=$1
wrapper=$2
snapshot() {
  if [ -e /etc/ZavtronicDevices.ini ]; then
    cksum < /etc/ZavtronicDevices.ini
  else
    echo absent
  fi
}
before=$(snapshot)
"$program" --gtest_filter='Harness.RegistryFile*' >/dev/null
"$wrapper" sh -c 'echo "[DEV9]" > /etc/ZavtronicDevices.ini && grep -q DEV9 /etc/ZavtronicDevices.ini'
after=$(snapshot)
if [ "$before" != "$after" ]; then
  echo "the real /etc/ZavtronicDevices.ini changed: $before -> $after" >&2
  exit 1
fi
echo "real /etc untouched ($after)"
