"""A simulated unit: gateway-sim in a namespace of its own, on its own
interface, with its flash in a file so that its process can be killed and
started again as the same unit; what it holds read from its state file."""
import os
import shutil
import signal
import subprocess
import time

from soak.lan import ADDRESS

# The values an erased unit shows: what the factory code image leaves.
ERASED = {"serial": "0000000", "mac": "00:00:00"}


def read_state(path):
    """A state file's key=value lines; values as bytes read as latin-1, so
    that 8-bit user identities come back as they went in."""
    values = {}
    with open(path, encoding="latin-1") as f:
        for line in f:
            key, _, value = line.rstrip("\n").partition("=")
            values[key] = value
    return values


def write_state(path, values):
    with open(path, "w", encoding="latin-1") as f:
        for key, value in values.items():
            f.write("%s=%s\n" % (key, value))


class Unit:
    """One simulated unit and what it held at the start.  `identity`:
    serial, mac, user (None: never set), lock ("0"/"1"), date (its firmware
    date)."""

    def __init__(self, build, ns, work, name, identity, options=(),
                 faults=(), wait=True):
        self.ns, self.name, self.identity = ns, name, identity
        self.state_file = os.path.join(work, name + ".state")
        self.ready_file = os.path.join(work, name + ".ready")
        self.flash_file = os.path.join(work, name + ".flash")
        self.args = ["ip", "netns", "exec", ns,
                     os.path.join(build, "sim", "gateway-sim"),
                     "--address", ADDRESS, "--net-device", "eth0",
                     "--flash-file", self.flash_file,
                     "--state-file", self.state_file,
                     "--ready-file", self.ready_file,
                     "--serial", identity["serial"], "--mac", identity["mac"],
                     "--revision", identity.get("revision", "00.02"),
                     "--firmware-date", identity["date"],
                     "--lock", identity["lock"],
                     "--cal-date", identity.get("cal_date", "2009-05-01")]
        self.args += list(options)
        if identity.get("user") is not None:
            # The unit takes bytes: 8-bit ones as they are, as its state
            # file gives them back.
            self.args += ["--user-idn", identity["user"].encode("latin-1")]
        # Transfer requests seen by processes of this unit that have ended.
        self.requests_before = 0
        self.proc = None
        self.launch(sum((["--fault", f] for f in faults), []))
        self.start = self.held()

    def launch(self, extra=()):
        if os.path.exists(self.ready_file):
            os.unlink(self.ready_file)
        self.proc = subprocess.Popen(self.args + list(extra),
                                     stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while not (os.path.exists(self.ready_file) and
                   os.path.exists(self.state_file)):
            if time.monotonic() > deadline or self.proc.poll() is not None:
                raise RuntimeError("%s did not start" % self.name)
            time.sleep(0.02)

    def kill_and_restart(self, boot):
        """The unit's process killed outright (its power pulled), started
        again from its flash file after `boot` seconds, without the faults
        it was started with."""
        self.proc.kill()
        self.proc.wait()
        # The count of transfer requests lives in the process, not in the
        # flash: keep what this one saw.
        self.requests_before += int(self.held().get("transfer_requests", "0"))
        time.sleep(boot)
        self.launch()

    def power_cut(self):
        """Its power fails now (SIGUSR1): off the network, back after its
        boot time with what it had saved."""
        self.proc.send_signal(signal.SIGUSR1)

    def cable_glitch(self):
        """Every open connection drops now (SIGUSR2); the unit stays up."""
        self.proc.send_signal(signal.SIGUSR2)

    def state(self):
        return read_state(self.state_file)

    def held(self):
        """What the unit holds: its state without the links open now."""
        s = self.state()
        s.pop("links", None)
        return s

    def transfer_requests(self):
        return self.requests_before + int(self.held().get("transfer_requests",
                                                          "0"))

    def save_state(self, path):
        """A copy of its state file as it is now, for unit-verdict."""
        shutil.copyfile(self.state_file, path)

    def stop(self):
        if self.proc is not None and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
