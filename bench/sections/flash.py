"""A flash, the process's first call after its link, against a raw TCP
bulk send of the same file: 4 MiB and the 48 KiB release image."""
import os
import statistics

from harness.processes import ns, port_open, samples, wait_for
from harness.unit import release_files, start_unit

NAME = "flash"
N_FLASHES = 30
SINK_PORT = 6001


def run_section(b):
    s = b.setting
    images = release_files(b, "images", big="Big4MiB.bin")
    sink = b.procs.start(ns(s.unit_ns, [s.prog("bench", "raw_tcp"), "sink",
                                        str(SINK_PORT)], s.server_cpu),
                         "sink.log")
    wait_for(lambda: port_open(s.pc, s.unit_addr, SINK_PORT), "raw_tcp sink")
    unit = start_unit(b)
    for label, area, name in (("4 MiB", 101, "Big4MiB.bin"),
                              ("48 KiB release", 100, "M5246Relr3.bin")):
        raw, ours = [], []
        for _ in range(N_FLASHES):
            raw += samples(b.in_pc([s.prog("bench", "raw_tcp"), "bulk",
                                    s.unit_addr, str(SINK_PORT),
                                    os.path.join(images, name)]), "raw_bulk")
            ours += samples(b.in_pc([s.prog("bench", "library_bench"), "flash",
                                     s.unit_addr, str(area), name],
                                    cwd=images), "flash")
        b.row("flash %s: raw TCP bulk send" % label, "us", raw)
        speed = statistics.median(raw) / statistics.median(ours)
        if area == 101:
            b.row("flash %s, first in its process" % label, "us", ours,
                  "raw TCP bulk send (throughput)", raw, ratio=speed,
                  target=">= 0.8 x throughput", met=speed >= 0.8)
        else:
            extra = statistics.median(ours) - statistics.median(raw)
            b.row("flash %s, first in its process" % label, "us", ours,
                  "raw TCP bulk send (throughput)", raw, ratio=speed,
                  target="<= raw + 2 ms", met=extra <= 2000,
                  note="%.2f ms over the raw send" % (extra / 1000))
    b.procs.stop(unit)
    b.procs.stop(sink)
