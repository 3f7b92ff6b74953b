#!/usr/bin/env bash
# Runs the name resolution cases of library_tests inside new mount and
# network namespaces (loopback only) whose /etc/hosts, /etc/nsswitch.conf
# and /etc/resolv.conf are files of this run's own: names are looked up in
# the hosts file, then asked of a name server on the namespace's loopback
# that the test itself runs.  The host's files and resolver are untouched.
#   name_resolution.sh LIBRARY_TESTS
set -euo pipefail
if [[ $(id -u) -ne 0 ]] || ! command -v unshare >/dev/null; then
  echo "skipped: needs root and unshare for mount and network namespaces"
  exit 77
fi
tests=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '127.0.0.1 localhost\n127.0.0.1 unit.test\n' >"$work/hosts"
printf 'hosts: files dns\n' >"$work/nsswitch.conf"
# glibc's own defaults, written out: five seconds a try, two tries.
printf 'nameserver 127.0.0.1\noptions timeout:5 attempts:2\n' \
  >"$work/resolv.conf"
export work tests
# unshare makes the new mount namespace's mounts private: the bind mounts
# below are seen inside only.
unshare --mount --net -- bash -c '
  set -euo pipefail
  ip link set lo up
  for f in hosts nsswitch.conf resolv.conf; do
    mount --bind "$work/$f" "/etc/$f"
  done
  GW_RESOLVER_NAMESPACE=1 "$tests" --gtest_filter="Names/NameResolution.*"'
