#!/usr/bin/env bash
# pyvisa-py reads *IDN? from an instrument on the GPIB bus behind
# gateway-sim (loopback, its portmapper on a free port), by the resource
# string TCPIP::127.0.0.1::gpib0,22::INSTR, and the vxi11 tool the same
# instrument by the same string.
#   pyvisa_gpib.sh GATEWAY_SIM VXI11_TOOL
set -uo pipefail
SIM=$1
TOOL=$2
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/lib.sh"
TMP=$(mktemp -d)
trap 'stop_sim "$TMP/ready"; wait; rm -rf "$TMP"' EXIT

start_sim "$TMP/ready" "$SIM" --address 127.0.0.1 --portmap-port 0 \
  --instrument 22=ACME,DMM-1,123,1.0
PORT=$(sed -n 's/^portmap_port=//p' "$TMP/ready")
RESOURCE="TCPIP::127.0.0.1::gpib0,22::INSTR"
"$TOOL" --port "$PORT" query "$RESOURCE" '*IDN?' >"$TMP/tool" 2>&1
grep -qx 'ACME,DMM-1,123,1.0' "$TMP/tool" || {
  cat "$TMP/tool"
  exit 1
}
/usr/bin/python3 "$HERE/pyvisa_gpib.py" --host 127.0.0.1 --portmap-port "$PORT" \
  --address 22
