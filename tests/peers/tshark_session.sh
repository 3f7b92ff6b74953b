#!/usr/bin/env bash
# Debian's tshark decodes a capture of the session API's traffic on
# loopback (tests/peers/session_walk_main.cpp: every procedure of the core
# channel, the abort channel and the interrupt channel) without a
# malformed packet, and finds each procedure in it.  Both run inside a
# network namespace of the test's own, so the capture holds their traffic
# alone, whatever else this host's loopback carries; that needs root.
#   tshark_session.sh SESSION_WALK
set -uo pipefail
WALK=$1
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/lib.sh"
need_root
command -v tshark >/dev/null || {
  echo "SKIP: no tshark (scripts/setup installs it)"
  exit $SKIP
}
NS="gwtshark$$"
TMP=$(mktemp -d)
CAPTURE=$TMP/session.pcapng
CAPTURER=
trap '[[ -z $CAPTURER ]] || kill "$CAPTURER" 2>/dev/null; wait
  drop_netns "$NS"; rm -rf "$TMP"' EXIT
make_netns "$NS"
ip netns exec "$NS" tshark -i lo -f "tcp" -w "$CAPTURE" -q \
  2>"$TMP/tshark.err" &
CAPTURER=$!
# A connection to a closed port of loopback, and whether the capture file
# holds one yet: the marks that the capture has begun, and that all that
# came before a mark is in the file.
MARK_PORT=9
mark() {
  ip netns exec "$NS" bash -c "exec 3<>/dev/tcp/127.0.0.1/$MARK_PORT" \
    2>/dev/null || true
}
marks() {
  tshark -r "$CAPTURE" -Y "tcp.port == $MARK_PORT" 2>/dev/null | wc -l
}
seen() { mark; [[ $(marks) -gt $1 ]]; }
wait_for 10 seen 0 || {
  echo "tshark did not start capturing:"
  cat "$TMP/tshark.err"
  exit 1
}
ip netns exec "$NS" "$WALK" || exit 1
before=$(marks)
wait_for 10 seen "$before" || {
  echo "tshark did not write the walk's packets"
  exit 1
}
kill -INT "$CAPTURER"
wait "$CAPTURER"

malformed=$(tshark -r "$CAPTURE" -Y '_ws.malformed || _ws.expert.severity >= "error"' \
  2>/dev/null | wc -l)
procedures=$(tshark -r "$CAPTURE" -T fields -e vxi11_core.procedure_v1 \
  -e vxi11_async.procedure_v1 -e vxi11_intr.procedure_v1 2>/dev/null |
  tr '\t,' '\n\n' | sed '/^$/d' | sort -nu | tr '\n' ' ')
echo "tshark: $malformed malformed packets; procedures seen: $procedures"
failed=0
[[ $malformed -eq 0 ]] || failed=1
# The core channel's 10..26 used by the library, device_abort (1) and
# device_intr_srq (30).
for want in 1 10 11 12 13 14 15 16 17 18 19 20 22 23 25 26 30; do
  if ! [[ " $procedures " == *" $want "* ]]; then
    echo "tshark: procedure $want not decoded"
    failed=1
  fi
done
if [[ $failed -ne 0 ]]; then
  tshark -r "$CAPTURE" -Y '_ws.malformed' 2>/dev/null | head -20
fi
exit $failed
