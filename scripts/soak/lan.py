"""A LAN of network namespaces (scripts/lan): the PC, units on a bridge, and
the bridge's ports, which stand for the units' cables."""
import os
import subprocess

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
LAN_SCRIPT = os.path.join(ROOT, "scripts", "lan")
ADDRESS = "192.168.0.254"


class Lan:
    """gwlan-NAME-pc, gwlan-NAME-br and units u1..uN, made by up() and
    deleted by down()."""

    def __init__(self, name, units):
        self.name, self.units = name, units

    def ns(self, who):
        return "gwlan-%s-%s" % (self.name, who)

    def up(self):
        # A LAN left by a run that was itself killed goes first.
        self.down()
        subprocess.run([LAN_SCRIPT, "up", self.name, str(self.units)],
                       check=True, stdout=subprocess.DEVNULL)

    def down(self):
        subprocess.run([LAN_SCRIPT, "down", self.name],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def ip(self, *args):
        subprocess.run(["ip"] + list(args), check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def exec_args(self, who):
        """The command's prefix that runs a program inside `who`'s
        namespace; `ip netns exec` execs it, so a signal sent to the child
        reaches the program."""
        return ["ip", "netns", "exec", self.ns(who)]

    def prepare_spare(self, who="u2"):
        """Gives unit `who` the reset address too, its cable out until
        swapped in."""
        self.ip("-n", self.ns("br"), "link", "set", who, "down")
        self.ip("-n", self.ns(who), "addr", "flush", "dev", "eth0")
        self.ip("-n", self.ns(who), "addr", "add", ADDRESS + "/24",
                "broadcast", "192.168.0.255", "dev", "eth0")

    def swap_to(self, which):
        """Puts unit `which` at the reset address by its cable (the
        bridge's port), every other unit's cable out.  The PC's neighbour
        cache is left as it is: it holds the other unit's hardware
        address."""
        for i in range(1, self.units + 1):
            if "u%d" % i != which:
                self.ip("-n", self.ns("br"), "link", "set", "u%d" % i, "down")
        self.ip("-n", self.ns("br"), "link", "set", which, "up")

    def device_up(self, who):
        """Whether unit `who`'s own interface is up: a unit that reboots
        or lost its power takes it off the link until it is back."""
        out = subprocess.run(["ip", "-n", self.ns(who), "-o", "link", "show",
                              "eth0"], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, text=True).stdout
        flags = out.split("<", 1)[-1].split(">", 1)[0].split(",")
        return "UP" in flags
