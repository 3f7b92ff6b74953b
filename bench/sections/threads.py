"""Many threads on many links through one simulated gateway: queries a
second against the same work on one thread and against liblxi with one
link a thread, and no reply on the wrong link (each instrument of the bus
answers its own identity)."""
import statistics

from harness.processes import samples
from harness.unit import BUS_INSTRUMENTS, bus_options, start_unit

NAME = "threads"
THREADS, LINKS = 32, 8
QUERIES = 200  # a link, a turn
TURNS = 5


def run_section(b):
    s = b.setting
    # A link to its own instrument each, so a reply on the wrong link shows.
    links = min(LINKS, BUS_INSTRUMENTS // THREADS)
    session = s.prog("bench", "session_bench")
    unit = start_unit(b, bus_options(b), "threads")
    many, one, lxi = [], [], []
    wrong = {"many": 0, "one": 0, "lxi": 0}

    def take(out, figure, key, prefix=""):
        figure += samples(out, prefix + "queries_per_second")
        wrong[key] += int(sum(samples(out, prefix + "wrong")))

    for _ in range(TURNS):
        take(b.in_pc([session, "threads", s.unit_addr, str(THREADS), str(links),
                      str(QUERIES)]), many, "many")
        take(b.in_pc([session, "threads", s.unit_addr, "1",
                      str(THREADS * links), str(QUERIES)]), one, "one")
        take(b.in_pc([s.prog("bench", "lxi_bench"), "threads", s.unit_addr,
                      str(THREADS), str(links * QUERIES)]), lxi, "lxi", "lxi_")
    b.procs.stop(unit)
    shape = "%d threads x %d links" % (THREADS, links)
    cap = ("" if links == LINKS else
           "; %d links a thread wanted, the bench's bus has %d instruments" %
           (LINKS, BUS_INSTRUMENTS))
    b.row("threads: %s, queries a second" % shape, "1/s", many,
          "one thread, the same links", one,
          target="0 replies on the wrong link", met=wrong["many"] == 0,
          note="%d on the wrong link%s" % (wrong["many"], cap))
    b.row("threads: one thread, %d links, queries a second" %
          (THREADS * links), "1/s", one,
          note="%d on the wrong link" % wrong["one"])
    b.row("threads: %s, against liblxi" % shape, "1/s", many,
          "liblxi, %d threads x 1 link" % THREADS, lxi,
          ratio=statistics.median(many) / statistics.median(lxi))
    b.row("threads: liblxi, %d threads x 1 link, queries a second" % THREADS,
          "1/s", lxi, note="%d on the wrong link" % wrong["lxi"])
