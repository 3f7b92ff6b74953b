#!/usr/bin/env bash
# Runs a test program on the PC of a LAN of network namespaces with one unit
# namespace at 192.168.0.254, named to the program in GW_LAN_UNIT_NS, and a
# spare one (at .253) where a test may put another unit at the reset
# address, named in GW_LAN_SPARE_NS.  The LAN is made for this run and
# deleted after it.  Needs root.
set -euo pipefail
if [[ $(id -u) -ne 0 ]] || ! command -v ip >/dev/null; then
  echo "skipped: needs root and iproute2 for network namespaces"
  exit 77
fi
lan="$(cd "$(dirname "$0")/../.." && pwd)/scripts/lan"
# shellcheck disable=SC2016
exec "$lan" run 2 -- bash -c '
  export GW_LAN_UNIT_NS="gwlan-$LAN_NAME-u1"
  export GW_LAN_SPARE_NS="gwlan-$LAN_NAME-u2"
  exec "$0" exec "$LAN_NAME" pc "$@"' "$lan" "$@"
