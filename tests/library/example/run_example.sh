#!/usr/bin/env bash
# The library guide's example against gateway-sim on loopback, its
# portmapper on a free port: two instruments of its GPIB bus identified
# from two threads, then a service request of the first.
# The guide shows the example whole: its listing is the file, byte for
# byte.
#   run_example.sh GATEWAY_SIM EXAMPLE
set -uo pipefail
SIM=$1
EXAMPLE=$2
HERE=$(cd "$(dirname "$0")" && pwd)
DOCS="$HERE/../../../docs"
if ! diff <(sed -n '/^```c$/,/^```$/p' "$DOCS/library-guide.md" | sed '1d;$d' |
  tail -n "$(wc -l <"$DOCS/examples/two_instruments.c")") \
  "$DOCS/examples/two_instruments.c" >/dev/null; then
  echo "docs/library-guide.md: its last listing is not docs/examples/two_instruments.c"
  exit 1
fi
source "$HERE/../../peers/lib.sh"
TMP=$(mktemp -d)
trap 'stop_sim "$TMP/ready"; wait; rm -rf "$TMP"' EXIT

start_sim "$TMP/ready" "$SIM" --address 127.0.0.1 --portmap-port 0 \
  --instrument 22=ACME,DMM-1,123,1.0 --instrument 5=ACME,SRC-5,77,2.1
PORT=$(sed -n 's/^portmap_port=//p' "$TMP/ready")
"$EXAMPLE" 127.0.0.1 22 5 "$PORT" >"$TMP/out" 2>"$TMP/err"
rc=$?
cat "$TMP/out" "$TMP/err"
[[ $rc -eq 0 ]] || exit 1
grep -q '^TCPIP::127.0.0.1::gpib0,22::INSTR: ' "$TMP/out" &&
  grep -q '^TCPIP::127.0.0.1::gpib0,5::INSTR: ' "$TMP/out" &&
  grep -q '^service request: status byte ' "$TMP/out"
