#!/usr/bin/env bash
# pyvisa-py, unmodified, against gateway-sim on port 111: both inside a
# network namespace of this test's own, loopback only.
set -euo pipefail
SIM=$1
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/lib.sh"
need_root
NS="gwpeer$$"
TMP=$(mktemp -d)
trap 'stop_sim "$TMP/ready"; wait; drop_netns "$NS"; rm -rf "$TMP"' EXIT
make_netns "$NS"

start_sim "$TMP/ready" ip netns exec "$NS" "$SIM" --address 127.0.0.1 \
  --serial 7654321
ip netns exec "$NS" /usr/bin/python3 "$HERE/pyvisa_idn.py" --host 127.0.0.1 \
  --serial 7654321
