#!/usr/bin/env bash
# Debian's lxi discover, unmodified, on the PC of a namespace LAN: it
# broadcasts a portmapper request, then asks each unit that answered for
# "*IDN?" over VXI-11, and lists the unit with its identity.
set -euo pipefail
SIM=$1
LAN=$2
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/lib.sh"
need_root
command -v lxi >/dev/null || { echo "SKIP: no lxi (package lxi-tools)"; exit $SKIP; }
NAME="lxi$$"
TMP=$(mktemp -d)
trap 'stop_sim "$TMP/ready"; wait; "$LAN" down "$NAME"; rm -rf "$TMP"' EXIT
"$LAN" up "$NAME" 1 >/dev/null
UNIT=$("$LAN" addr unit1)

start_sim "$TMP/ready" "$LAN" exec "$NAME" unit1 "$SIM" --address "$UNIT" \
  --serial 7654321

found=$("$LAN" exec "$NAME" pc timeout 60 lxi discover -t 2 2>&1 || true)
echo "$found"
if ! grep -q "$UNIT" <<<"$found"; then
  echo "FAIL: lxi discover did not list $UNIT"
  exit 1
fi
if ! grep -q "Kelvra Electronics, 5246, 7654321" <<<"$found"; then
  echo "FAIL: lxi discover did not show the unit's identity"
  exit 1
fi
