#!/usr/bin/env bash
# gateway-sim --use-rpcbind registers the core program and the configuration
# service with Debian's rpcbind, and unregisters when it ends.  rpcbind runs
# as this test's own, in a namespace with a private /run.  With the vxi11
# tool as second argument, the library's discovery and link also find the
# unit through Debian's rpcbind.
set -euo pipefail
SIM=$1
TOOL=${2:-}
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/lib.sh"
need_root
NS="gwrpcb$$"
TMP=$(mktemp -d)
trap 'drop_netns "$NS"; rm -rf "$TMP"' EXIT
make_netns "$NS"

ip netns exec "$NS" unshare -m bash -s "$SIM" "$TMP" "$HERE/lib.sh" "$TOOL" <<'INNER'
set -euo pipefail
SIM=$1 TMP=$2 TOOL=$4
source "$3"
# A private /run: the host's rpcbind (if any) keeps its socket and lock.
mount -t tmpfs tmpfs /run
mkdir -p /run/rpcbind
rpcbind -f -w &
RPCBIND=$!
trap 'stop_sim "$TMP/ready"; kill $RPCBIND 2>/dev/null; wait' EXIT
wait_for 10 rpcinfo -p 127.0.0.1 >/dev/null 2>&1 || { echo "rpcbind did not start"; exit 1; }

start_sim "$TMP/ready" "$SIM" --use-rpcbind --address 127.0.0.1
CORE=$(sed -n 's/^core_port=//p' "$TMP/ready")
CONFIG=$(sed -n 's/^config_port=//p' "$TMP/ready")

fail=0
table=$(rpcinfo -p 127.0.0.1)
echo "$table"
grep -Eq "^ *395183 +1 +tcp +$CORE( |\$)" <<<"$table" || { echo "FAIL: core program not registered at $CORE"; fail=1; }
grep -Eq "^ *542262784 +1 +tcp +$CONFIG( |\$)" <<<"$table" || { echo "FAIL: configuration service not registered at $CONFIG"; fail=1; }
# The core program answers where rpcbind says it is.
rpcinfo -t 127.0.0.1 395183 1 || { echo "FAIL: core program does not answer"; fail=1; }
if [[ -n "$TOOL" ]]; then
  found=$("$TOOL" --target 127.0.0.1 discover) || true
  [[ "$found" == "127.0.0.1" ]] || { echo "FAIL: discovery through rpcbind found '$found'"; fail=1; }
  idn=$("$TOOL" query 127.0.0.1 'DIAG:IDN?') || true
  [[ "$idn" == "Kelvra Electronics, 5246, "* ]] || { echo "FAIL: query through rpcbind gave '$idn'"; fail=1; }
fi

kill "$SIM_PID"
wait "$SIM_PID" || { echo "FAIL: gateway-sim did not end cleanly"; fail=1; }
rm -f "$TMP/ready"
if rpcinfo -p 127.0.0.1 | grep -Eq '^ *(395183|542262784) '; then
  echo "FAIL: still registered after gateway-sim ended"; fail=1
fi
exit $fail
INNER
