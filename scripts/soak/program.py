"""gateway-update-cli run on the PC as an operator runs it: its exit
status, its words (standard output and error), its JSON events, how long it
took, and the signal that ended it if one did."""
import json
import os
import subprocess
import time


class Run:
    def __init__(self, args, status, out, err, killed, took):
        self.args, self.status, self.out, self.err = args, status, out, err
        self.killed, self.took = killed, took

    @property
    def said(self):
        return self.out + self.err

    def events(self):
        """The JSON events it printed (with --json), in order."""
        found = []
        for line in self.out.splitlines():
            line = line.strip()
            if line.startswith("{"):
                try:
                    found.append(json.loads(line))
                except ValueError:
                    pass
        return found

    def result(self):
        """The JSON result event, or {}."""
        for e in reversed(self.events()):
            if e.get("event") == "result":
                return e
        return {}

    def describe(self):
        how = ("signal %d" % -self.status if self.status < 0
               else "status %s" % self.status)
        return "%s -> %s in %.1f s" % (" ".join(self.args), how, self.took)


class Program:
    """gateway-update-cli (or another build of it) inside the PC's
    namespace, with its record in `state_home` and the release's files in
    `release`."""

    def __init__(self, prefix, program, state_home, release, env=None):
        self.prefix, self.program = list(prefix), program
        self.state_home, self.release = state_home, release
        self.env = dict(env or {})

    def start(self, args, env=None):
        cmd = self.prefix + [self.program] + list(args)
        full = dict(os.environ, XDG_STATE_HOME=self.state_home)
        full.update(self.env)
        full.update(env or {})
        return subprocess.Popen(cmd, cwd=self.release, env=full,
                                stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                text=True, errors="replace")

    @staticmethod
    def finish(p, args, started, limit, killed=None):
        """Waits for `p` up to `limit` seconds (then kills it)."""
        try:
            out, err = p.communicate(timeout=limit)
        except subprocess.TimeoutExpired:
            p.kill()
            out, err = p.communicate()
        took = time.monotonic() - started
        return Run(list(args), p.returncode, out, err, killed, took)

    def run(self, args, limit, kill=None, env=None):
        """Runs to its end; `kill` = (seconds, signal) sends the signal
        that many seconds in unless it has ended by then."""
        started = time.monotonic()
        p = self.start(args, env)
        killed = None
        if kill is not None:
            at, sig = kill
            try:
                p.wait(at)
            except subprocess.TimeoutExpired:
                p.send_signal(sig)
                killed = sig
        return self.finish(p, args, started, limit, killed)

    def history(self):
        """The record's updates as `history --json` lists them."""
        run = self.run(["history", "--json"], 30)
        return [e for e in run.events() if "number" in e]
