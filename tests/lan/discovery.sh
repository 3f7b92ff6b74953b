#!/usr/bin/env bash
# Find Server's search by broadcast inside a LAN of namespaces: one unit,
# then three, each listed once, in ascending order of address.
#   discovery.sh GATEWAY_SIM VXI11_TOOL
set -euo pipefail
if [[ $(id -u) -ne 0 ]] || ! command -v ip >/dev/null; then
  echo "skipped: needs root and iproute2 for network namespaces"
  exit 77
fi
sim=$1 tool=$2
lan="$(cd "$(dirname "$0")/../.." && pwd)/scripts/lan"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export sim tool lan work

# Starts a unit in each namespace, waits until all listen, searches from
# the PC and compares with the expected list.
search() {
  local units=$1 expected=$2 i addr
  for ((i = 1; i <= units; i++)); do
    addr=$("$lan" addr "unit$i")
    "$lan" exec "$LAN_NAME" "unit$i" "$sim" --address "$addr" \
      --ready-file "$work/$LAN_NAME-$i.ready" >"$work/$LAN_NAME-$i.log" 2>&1 &
  done
  for ((i = 1; i <= units; i++)); do
    local deadline=$((SECONDS + 10))
    until grep -q '^pid=' "$work/$LAN_NAME-$i.ready" 2>/dev/null; do
      ((SECONDS < deadline)) || { echo "unit $i did not start"; exit 1; }
      sleep 0.05
    done
  done
  local found
  found=$("$lan" exec "$LAN_NAME" pc "$tool" discover)
  if [[ "$found" != "$expected" ]]; then
    printf 'expected:\n%s\nfound:\n%s\n' "$expected" "$found"
    exit 1
  fi
  # The same search again lists the same units in the same order.
  [[ "$("$lan" exec "$LAN_NAME" pc "$tool" discover)" == "$expected" ]]
  # And the unit answers a query over the link that discovery names.
  "$lan" exec "$LAN_NAME" pc "$tool" query "${expected%%$'\n'*}" 'DIAG:IDN?' |
    grep -q '^Kelvra Electronics, 5246, '
  echo "ok: $units unit(s) found"
}
export -f search

"$lan" run 1 -- bash -c 'search 1 192.168.0.254'
"$lan" run 3 -- bash -c "search 3 \$'192.168.0.252\n192.168.0.253\n192.168.0.254'"
