"""An abort from another thread of a read blocked on a silent instrument:
the time from the abort's call to the read's return."""
from harness.processes import samples
from harness.table import percentile
from harness.unit import bus_options, start_unit

NAME = "abort"
N_ABORTS = 200
TARGET_P99_MS = 50


def run_section(b):
    s = b.setting
    unit = start_unit(b, bus_options(b), "abort")
    took = samples(b.in_pc([s.prog("bench", "session_bench"), "abort",
                            s.unit_addr, str(N_ABORTS)]), "abort_return")
    b.procs.stop(unit)
    p99 = percentile(took, 0.99)
    b.row("abort: a read of a silent instrument, from another thread, to "
          "its return", "us", took, target="p99 <= %d ms" % TARGET_P99_MS,
          met=p99 <= TARGET_P99_MS * 1000, note="p99 %.2f ms" % (p99 / 1000))
