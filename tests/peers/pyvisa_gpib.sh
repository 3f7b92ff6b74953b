#!/usr/bin/env bash
# pyvisa-py reads *IDN? from an instrument on the GPIB bus behind
# gateway-sim (loopback, its portmapper on a free port), by the resource
# string TCPIP::127.0.0.1::gpib0,22::INSTR.  Skipped while the simulated
# unit has no instrument there, as the vxi11 tool finds.
#   pyvisa_gpib.sh GATEWAY_SIM VXI11_TOOL
set -uo pipefail
SIM=$1
TOOL=$2
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/lib.sh"
TMP=$(mktemp -d)
trap 'stop_sim "$TMP/ready"; wait; rm -rf "$TMP"' EXIT

start_sim "$TMP/ready" "$SIM" --address 127.0.0.1 --portmap-port 0
PORT=$(sed -n 's/^portmap_port=//p' "$TMP/ready")
RESOURCE="TCPIP::127.0.0.1::gpib0,22::INSTR"
if ! "$TOOL" --port "$PORT" query "$RESOURCE" '*IDN?' >"$TMP/probe" \
  2>&1; then
  if grep -q '^error 21:' "$TMP/probe"; then
    echo "SKIP: this gateway-sim has no instrument at gpib0,22"
    exit $SKIP
  fi
  cat "$TMP/probe"
  exit 1
fi
/usr/bin/python3 "$HERE/pyvisa_gpib.py" --host 127.0.0.1 --portmap-port "$PORT" \
  --address 22
