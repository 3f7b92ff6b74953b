"""The simulated unit under 8 clients at once, against an rpcgen server of
the same .x file: queries a second and the 99th percentile."""
import statistics

from harness.processes import ns, port_open, samples, wait_for
from harness.unit import CORE_PORT, start_unit

NAME = "load"
LOAD_CLIENTS, LOAD_SECONDS = 8, 10
LOAD_ROUNDS = 5  # turns, LOAD_SECONDS / LOAD_ROUNDS each
RPCGEN_PORT = 6002


def run_section(b):
    s = b.setting
    # Both servers stay up; the clients load them in turns.
    unit = start_unit(b)
    other = b.procs.start(ns(s.unit_ns, [s.prog("bench", "rpcgen_unit"),
                                         str(RPCGEN_PORT)], s.server_cpu),
                          "rpcgen.log")
    wait_for(lambda: port_open(s.pc, s.unit_addr, RPCGEN_PORT), "rpcgen_unit")
    ours, theirs = "", ""
    for _ in range(LOAD_ROUNDS):
        for port in (CORE_PORT, RPCGEN_PORT):
            out = b.in_pc([s.prog("bench", "load_client"), s.unit_addr,
                           str(port), str(LOAD_CLIENTS),
                           str(LOAD_SECONDS // LOAD_ROUNDS)])
            if port == CORE_PORT:
                ours += out
            else:
                theirs += out
    b.procs.stop(unit)
    b.procs.stop(other)
    rate, rate_other = samples(ours, "per_second"), samples(theirs, "per_second")
    # One 99th percentile a turn.
    p99, p99_other = samples(ours, "latency_p99"), samples(theirs, "latency_p99")
    errors = sum(samples(ours, "errors")) + sum(samples(theirs, "errors"))
    r = statistics.median(rate) / statistics.median(rate_other)
    b.row("gateway-sim, 8 clients: queries a second", "1/s", rate,
          "rpcgen server", rate_other, ratio=r, target=">= 1.0, 0 errors",
          met=r >= 1.0 and errors == 0, note="%d errors" % errors)
    b.row("rpcgen server, 8 clients: queries a second", "1/s", rate_other)
    b.row("gateway-sim, 8 clients: p99 latency", "us", p99, "rpcgen server",
          p99_other, target="<= 1.0",
          met=statistics.median(p99) <= statistics.median(p99_other))
