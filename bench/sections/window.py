"""The window: its start-up to a PNG against a bare Qt window and one with
a label, and its peak memory over a whole update."""
import os
import statistics

from harness.processes import ns, run
from harness.unit import release_files, start_unit

NAME = "window"
N_WINDOWS = 20
N_WALKS = 3


def run_section(b):
    s = b.setting
    home = os.path.join(s.work, "home")
    os.makedirs(home)
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", HOME=home,
               XDG_STATE_HOME=os.path.join(home, "state"),
               XDG_RUNTIME_DIR=home)
    shots = os.path.join(s.work, "shots")
    os.makedirs(shots)
    # The floors: an empty window, and one with a line of text, which
    # finds, loads and draws a font as every window with words does.
    floors = [[s.prog("bench", "bare_window"), "--render",
               os.path.join(shots, "bare.png")],
              [s.prog("bench", "text_window"), "--render",
               os.path.join(shots, "text.png")]]
    bare, text, ours = b.hyperfine(
        [" ".join(cmd) for cmd in floors] +
        ["%s --render %s/window.png" % (s.prog("window", "gateway-update"),
                                        shots)],
        N_WINDOWS, warmup=2, env=env)
    ours_m = statistics.median(ours)
    b.row("window: bare Qt window to a PNG", "us", bare)
    b.row("window: one label in the window's font to a PNG", "us", text)
    b.row("window: gateway-update to a PNG", "us", ours, "one label", text,
          target="<= 1.2", met=ours_m <= 1.2 * statistics.median(text))
    b.row("window: gateway-update to a PNG, against the bare window", "us",
          ours, "bare window", bare)
    # Peak memory: the floors', and the utility's over a whole update
    # walked through its window by the operator script, in turns.
    images = release_files(b, "walk")

    def peak(cmd, cwd=None):
        out = os.path.join(s.work, "peak")
        run(ns(s.pc, ["/usr/bin/time", "-f", "%M", "-o", out] + cmd,
               s.client_cpu), env=env, cwd=cwd, timeout=300)
        return float(open(out).read().split()[-1])

    bare_kib, text_kib, walk_kib = [], [], []
    for _ in range(N_WALKS):
        bare_kib.append(peak(floors[0]))
        text_kib.append(peak(floors[1]))
        unit = start_unit(b)
        walk_kib.append(peak([s.prog("tests", "lan", "update-walk"),
                              "--address", s.unit_addr], cwd=images))
        b.procs.stop(unit)
    walk_m = statistics.median(walk_kib)
    b.row("window: bare window, peak memory", "KiB", bare_kib)
    b.row("window: one label in the window's font, peak memory", "KiB",
          text_kib)
    b.row("window: whole update, peak memory", "KiB", walk_kib, "one label",
          text_kib, target="<= 1.25",
          met=walk_m <= 1.25 * statistics.median(text_kib),
          note="%.2f x the bare window's" % (walk_m /
                                             statistics.median(bare_kib)))
