"""A whole process: `vxi11 query` against /bin/true and `lxi scpi`."""
import statistics

from harness.unit import start_unit

NAME = "processes"
N_PROCESSES = 200


def run_section(b):
    s = b.setting
    unit = start_unit(b)
    true, ours, lxi = b.hyperfine(
        ["/bin/true",
         "%s query %s *IDN?" % (s.prog("tools", "vxi11"), s.unit_addr),
         "lxi scpi -a %s *IDN?" % s.unit_addr], N_PROCESSES, warmup=5)
    b.procs.stop(unit)
    b.row("process: /bin/true", "us", true)
    b.row("process: vxi11 query", "us", ours, "/bin/true", true,
          target="<= 2.5",
          met=statistics.median(ours) <= 2.5 * statistics.median(true))
    b.row("process: lxi scpi", "us", lxi, "/bin/true", true)
