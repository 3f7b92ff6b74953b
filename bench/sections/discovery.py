"""Discovery on LANs of 1 and 20 units made by scripts/lan: vxi11 discover
against its listening window, and lxi discover."""
import os

from harness.processes import ns, run, samples
from harness.unit import start_unit

NAME = "discovery"
N_DISCOVERIES = 20
DISCOVERY_WINDOW_MS = 800  # the library's listening window
LXI_WINDOW_MS = 1000  # lxi discover -t 1


def lan(b, *args):
    return run([os.path.join(b.setting.source, "scripts", "lan")] + list(args))


def run_section(b):
    s = b.setting
    timed_runs = s.bench_file("timed_runs.py")
    for units in (1, 20):
        name = ("%sd%d" % (s.lan_prefix, units))[-16:]
        lan(b, "up", name, str(units))
        try:
            sims = [start_unit(b, tag="%s-u%d" % (name, i),
                               namespace="gwlan-%s-u%d" % (name, i),
                               address=lan(b, "addr", "unit%d" % i).strip(),
                               fixed_ports=False, pin=False)
                    for i in range(1, units + 1)]
            pc = "gwlan-%s-pc" % name
            # Timed inside the PC, so that entering the namespace is not
            # counted.
            times = run(ns(pc, ["/usr/bin/python3", timed_runs,
                                str(N_DISCOVERIES), s.prog("tools", "vxi11"),
                                "discover"], s.client_cpu))
            ours = samples(times, "run")
            complete = sum(int(n) == units for n in samples(times, "lines"))
            times = run(ns(pc, ["/usr/bin/python3", timed_runs,
                                str(N_DISCOVERIES), "--count", "Found", "lxi",
                                "discover", "-t", "1"], s.client_cpu))
            lxi = samples(times, "run")
            lxi_complete = sum(int(n) >= units for n in samples(times, "lines"))
            window = DISCOVERY_WINDOW_MS * 1000.0
            worst = max(ours) / window
            plural = "s" * (units > 1)
            b.row("discovery, %d unit%s: vxi11 discover" % (units, plural),
                  "us", ours, "its listening window (800 ms)", [window],
                  target="<= window + 50 ms, all found every run",
                  met=max(ours) <= window + 50000 and complete == N_DISCOVERIES,
                  note="found all in %d of %d runs; slowest %.3f x" %
                  (complete, N_DISCOVERIES, worst))
            b.row("discovery, %d unit%s: lxi discover -t 1" % (units, plural),
                  "us", lxi, "its window (1 s)", [LXI_WINDOW_MS * 1000.0],
                  note="found all in %d of %d runs" % (lxi_complete,
                                                       N_DISCOVERIES))
            for p in sims:
                b.procs.stop(p)
        finally:
            lan(b, "down", name)
