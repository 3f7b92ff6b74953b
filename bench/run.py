#!/usr/bin/python3
"""Runs every benchmark of the project in one run and reports them.

Started by scripts/bench (BENCH_ONLY="queries flash ..." runs some of the
sections alone), which builds the programs and makes the network
namespaces: a PC and a unit joined by one veth pair (BENCH_PC_NS,
BENCH_UNIT_NS), and, for discovery, LANs made with scripts/lan.  Clients
run on CPU 0 in the PC, servers on CPU 1 in the unit.  Prints one table
(minimum, median and 90th percentile of each figure, and its ratio to the
floor or peer measured beside it), writes it as CSV and draws the ratios.

One module a section (bench/sections/), what they share in
bench/harness/: the setting, the processes, the one way to start the
simulated unit (harness/unit.py) and the release files gateway-mkimage
makes, the table and its report, the load.

A figure and the floor or peer it is held against are taken in turns
(A B A B ...), so that whatever else the machine does in a given minute
falls on both sides.  Before the first turn the runner waits for the
1-minute load average to settle (BENCH_SETTLE_SECONDS at most, default
180, then it goes on and says so); it prints the load at the start of each
section, and the table and the CSV carry it.

  run.py BUILD_DIR OUT_CSV OUT_PNG
"""
import os
import shutil
import sys

from harness.bench import Bench
from harness.load import load_1min, load_text, settle
from harness.report import report
from harness.setting import Setting
from sections import SECTIONS


def section(b, module):
    table = b.table
    table.loads[module.NAME] = load_text()
    table.section_load = load_1min()
    print("bench: %s (load %s)" % (module.NAME, table.loads[module.NAME]),
          file=sys.stderr, flush=True)
    try:
        module.run_section(b)
    except Exception as e:  # one benchmark's failure leaves the others
        table.failed_row(module.NAME, e)


def main():
    b = Bench(Setting(sys.argv, os.environ))
    table, setting = b.table, b.setting
    names = [m.NAME for m in SECTIONS]
    table.loads["before"] = load_text()
    print("bench: load before the run: %s" % table.loads["before"],
          file=sys.stderr)
    unknown = set(setting.only) - set(names)
    if unknown:
        print("bench: no section %s (BENCH_ONLY takes %s)" %
              (" ".join(sorted(unknown)), " ".join(names)), file=sys.stderr)
        shutil.rmtree(setting.work, ignore_errors=True)
        return 2
    try:
        settle(setting.settle_seconds)
        for module in SECTIONS:
            if not setting.only or module.NAME in setting.only:
                section(b, module)
    finally:
        b.procs.stop_all()
        shutil.rmtree(setting.work, ignore_errors=True)
    table.loads["after"] = load_text()
    print("bench: load after the run: %s" % table.loads["after"],
          file=sys.stderr)
    report(table, names, setting.out_csv, setting.out_png)
    # A missed target is a finding; a benchmark that could not run is not.
    return 1 if table.any_failed() else 0


if __name__ == "__main__":
    sys.exit(main())
