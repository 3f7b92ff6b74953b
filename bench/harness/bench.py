"""What a section is handed: the setting, the processes, the table, and
running a client in the PC on the clients' CPU."""
import json
import os

from harness.processes import Processes, ns, run
from harness.table import Table

# Turns of the figures taken by hyperfine, and of the links and windows.
ROUNDS = 10


class Bench:
    def __init__(self, setting):
        self.setting = setting
        self.procs = Processes(setting.work)
        self.table = Table()

    def row(self, *args, **kwargs):
        self.table.row(*args, **kwargs)

    def in_pc(self, cmd, cwd=None, env=None, timeout=600):
        """A client's output, run in the PC on the clients' CPU."""
        return run(ns(self.setting.pc, cmd, self.setting.client_cpu),
                   cwd=cwd, env=env, timeout=timeout)

    def hyperfine(self, commands, runs, warmup, env=None, cwd=None):
        """Each command's times in microseconds, by hyperfine, in ROUNDS
        turns: each turn runs every command `runs / ROUNDS` times after
        `warmup` runs of its own."""
        out = os.path.join(self.setting.work, "hyperfine.json")
        times = [[] for _ in commands]
        for _ in range(ROUNDS):
            self.in_pc(["hyperfine", "-N", "--style", "none", "--warmup",
                        str(warmup), "--runs", str(runs // ROUNDS),
                        "--export-json", out] + commands, env=env, cwd=cwd)
            with open(out) as f:
                for mine, result in zip(times, json.load(f)["results"]):
                    mine += [t * 1e6 for t in result["times"]]
        return times
