#!/usr/bin/env bash
# Debian's rpcinfo on the PC of a namespace LAN sees the unit's own
# portmapper: its table (-p) and an answer to a broadcast for the core
# program 0x0607AF (-b takes it in decimal), which only a UDP socket that
# receives subnet broadcasts gets.
set -euo pipefail
SIM=$1
LAN=$2
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/lib.sh"
need_root
NAME="peer$$"
TMP=$(mktemp -d)
trap 'stop_sim "$TMP/ready"; wait; "$LAN" down "$NAME"; rm -rf "$TMP"' EXIT
"$LAN" up "$NAME" 1 >/dev/null
UNIT=$("$LAN" addr unit1)

start_sim "$TMP/ready" "$LAN" exec "$NAME" unit1 "$SIM" --address "$UNIT"
CORE=$(sed -n 's/^core_port=//p' "$TMP/ready")

fail=0
table=$("$LAN" exec "$NAME" pc rpcinfo -p "$UNIT")
echo "$table"
grep -Eq '^ *100000 +2 +udp +111 ' <<<"$table" || { echo "FAIL: no portmapper over UDP"; fail=1; }
grep -Eq "^ *395183 +1 +tcp +$CORE( |\$)" <<<"$table" || { echo "FAIL: core program not at $CORE"; fail=1; }

# rpcinfo -b listens until its own time-out and prints each answer.
answers=$("$LAN" exec "$NAME" pc timeout 60 stdbuf -oL rpcinfo -b 395183 1 2>&1 || true)
echo "$answers"
grep -q "^$UNIT\." <<<"$answers" || { echo "FAIL: no broadcast answer from $UNIT"; fail=1; }
exit $fail
