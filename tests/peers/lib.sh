# Shared by the peer tests: skipping, waiting with a deadline, the sim.
readonly SKIP=77

need_root() {
  if [[ $(id -u) -ne 0 ]]; then
    echo "SKIP: needs root for network namespaces"
    exit $SKIP
  fi
}

# wait_for DEADLINE_SECONDS COMMAND...: polls COMMAND until it succeeds.
wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.05
  done
}

# The pid gateway-sim wrote into its ready file $1.
ready_pid() { sed -n 's/^pid=//p' "$1"; }

# start_sim READY COMMAND...: starts gateway-sim in the background (COMMAND
# is the program and its options, after `ip netns exec NS` where it runs in
# a namespace) with READY as its ready file, and waits for that file; the
# job's pid is SIM_PID.  A unit that does not start ends the test.
start_sim() {
  local ready=$1
  shift
  "$@" --ready-file "$ready" &
  SIM_PID=$!
  wait_for 10 test -f "$ready" || {
    echo "gateway-sim did not start"
    exit 1
  }
}

stop_sim() {
  local pid
  [[ -f "$1" ]] || return 0
  pid=$(ready_pid "$1")
  [[ -n "$pid" ]] && kill "$pid" 2>/dev/null || true
}

# A network namespace of the test's own, loopback up.
make_netns() {
  ip netns add "$1"
  ip -n "$1" link set lo up
}

# Ends what still runs inside the namespace, then deletes it.
drop_netns() {
  local pid
  for pid in $(ip netns pids "$1" 2>/dev/null); do
    kill "$pid" 2>/dev/null || true
  done
  ip netns del "$1" 2>/dev/null || true
}
