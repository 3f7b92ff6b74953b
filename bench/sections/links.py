"""Link set-up: the library against liblxi and pyvisa-py, as root and as
nobody, and what 1,000 set-ups in a row do to the next."""
import os
import shutil
import statistics

from harness.bench import ROUNDS
from harness.processes import samples
from harness.unit import start_unit

NAME = "links"
N_LINKS = 1000


def late_over_early(values):
    """The last 50 set-ups against the 6th to 55th: what 1,000 in a row do
    to the next."""
    return statistics.median(values[-50:]) / statistics.median(values[5:55])


def run_section(b):
    s = b.setting
    unit = start_unit(b)
    # Not root: the programs and the library copied where nobody can run them.
    shelf = os.path.join(s.work, "shelf")
    os.makedirs(shelf)
    for f in (s.prog("bench", "library_bench"), s.prog("bench", "lxi_bench")):
        shutil.copy(f, shelf)
    for f in os.listdir(s.prog("vxi11")):
        if f.startswith("libvxi11.so"):
            shutil.copy(os.path.join(s.prog("vxi11"), f), shelf,
                        follow_symlinks=False)
    os.chmod(shelf, 0o755)
    nobody = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
              "env", "LD_LIBRARY_PATH=" + shelf]

    def links(prefix, base, program, label, n):
        return samples(b.in_pc(prefix + [os.path.join(base, program), "link",
                                         s.unit_addr, str(n)]), label)

    # The clients take turns, N_LINKS / ROUNDS set-ups each.
    figures = {}
    per_round = N_LINKS // ROUNDS
    clients = [(("ours", "root"), [], s.prog("bench"), "library_bench", "link"),
               (("lxi", "root"), [], s.prog("bench"), "lxi_bench", "lxi_link"),
               (("ours", "not root"), nobody, shelf, "library_bench", "link"),
               (("lxi", "not root"), nobody, shelf, "lxi_bench", "lxi_link")]
    for _ in range(ROUNDS):
        for key, prefix, base, program, label in clients:
            figures.setdefault(key, []).extend(
                links(prefix, base, program, label, per_round))
        figures.setdefault("pyvisa", []).extend(samples(b.in_pc([
            "/usr/bin/python3", s.bench_file("pyvisa_bench.py"), "link",
            s.unit_addr, str(per_round)]), "pyvisa_link"))
    pyvisa = figures["pyvisa"]
    # What 1,000 set-ups in a row do to the next: one process each, each
    # against its own first ones.
    in_a_row = {who: links([], s.prog("bench"), program, label, N_LINKS)
                for who, program, label in (("ours", "library_bench", "link"),
                                            ("lxi", "lxi_bench", "lxi_link"))}
    b.procs.stop(unit)
    for who in ("root", "not root"):
        ours, lxi = figures[("ours", who)], figures[("lxi", who)]
        b.row("link set-up, %s" % who, "us", ours, "liblxi, %s" % who, lxi,
              target="<= 0.5",
              met=statistics.median(ours) <= 0.5 * statistics.median(lxi))
        b.row("link set-up, liblxi, %s" % who, "us", lxi)
    b.row("link set-up, pyvisa-py, root", "us", pyvisa, "ours, root",
          figures[("ours", "root")])
    ours = in_a_row["ours"]
    late = late_over_early(ours)
    b.row("link set-up, root: last 50 of 1,000", "us", ours[-50:],
          "6th to 55th", ours[5:55], ratio=late,
          target="<= 1.0 (5% for noise)", met=late <= 1.05)
    lxi = in_a_row["lxi"]
    b.row("link set-up, liblxi, root: last 50 of 1,000", "us", lxi[-50:],
          "6th to 55th", lxi[5:55], ratio=late_over_early(lxi))
