#!/usr/bin/env bash
# pyvisa-py against the instruments behind gateway-sim, on loopback, its
# portmapper on a free port.
set -euo pipefail
SIM=$1
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/lib.sh"
TMP=$(mktemp -d)
trap 'stop_sim "$TMP/ready"; wait; rm -rf "$TMP"' EXIT

start_sim "$TMP/ready" "$SIM" --address 127.0.0.1 --portmap-port 0 \
  --instrument 22=ACME,DMM-1,123,1.0 --instrument '5,2=ACME,SRC-2,77,2.1'
PORT=$(sed -n 's/^portmap_port=//p' "$TMP/ready")
/usr/bin/python3 "$HERE/pyvisa_bus.py" --host 127.0.0.1 --portmap-port "$PORT"
