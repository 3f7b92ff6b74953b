"""Service requests raised by instruments of the bus, each waited for by
its link's thread: none lost, and the time from the command that raises
one to the caller's wake-up."""
from harness.processes import samples
from harness.table import percentile
from harness.unit import bus_options, start_unit

NAME = "srq"
N_REQUESTS = 10000
THREADS = 8
TARGET_P99_MS = 5


def run_section(b):
    s = b.setting
    unit = start_unit(b, bus_options(b), "srq")
    out = b.in_pc([s.prog("bench", "session_bench"), "srq", s.unit_addr,
                   str(THREADS), str(N_REQUESTS)])
    b.procs.stop(unit)
    delivery = samples(out, "srq_delivery")
    lost = int(samples(out, "srq_lost")[0])
    p99 = percentile(delivery, 0.99)
    b.row("service requests: 10,000 over %d links, delivery" % THREADS, "us",
          delivery, target="p99 <= %d ms, none lost" % TARGET_P99_MS,
          met=p99 <= TARGET_P99_MS * 1000 and lost == 0,
          note="%d lost; p99 %.2f ms" % (lost, p99 / 1000))
