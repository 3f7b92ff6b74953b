"""The soaks' checks.  Whether a unit is as it was or updated is
unit-verdict's to say (the C++ tests' own rules); the rest is here:
no unit holds another's identity, the exit status and the record agree
with the units, no command runs past its bound, and no message says the
record holds nothing of a unit whose unfinished update it holds."""
import collections
import glob
import os
import re
import subprocess
import tempfile

from soak.unit import ERASED, write_state

# What the record check needs of a unit: its name, its own identity, what
# it held at the start, before any update and now, and the flash requests
# it saw.
UnitView = collections.namedtuple(
    "UnitView", "name own start original now requests")

# Words by which a message says the record holds nothing of a unit.
HOLDS_NOTHING = re.compile(r"holds no record|holds nothing", re.IGNORECASE)


class Judge:
    """unit-verdict of a build, for the release in `release` and an update
    that began on `day` ("YYYY-MM-DD")."""

    def __init__(self, build, release, day):
        self.tool = os.path.join(build, "tests", "lan", "unit-verdict")
        self.release, self.day = release, day

    def verdict(self, before, now):
        """(words, why): words holds "as-before" and/or "updated" (empty:
        neither); why, by the same words, what keeps the unit from each it
        is not."""
        with tempfile.TemporaryDirectory(prefix="gw-verdict-") as d:
            paths = [os.path.join(d, n) for n in ("before", "now")]
            write_state(paths[0], before)
            write_state(paths[1], now)
            p = subprocess.run([self.tool] + paths + [self.release, self.day],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               text=True, errors="replace")
        if p.returncode not in (0, 1):
            raise RuntimeError("unit-verdict: " + p.stderr.strip())
        lines = p.stdout.splitlines()
        words = set(lines[0].split()) - {"neither"} if lines else set()
        why = {}
        for line in lines[1:]:
            for word, lead in (("as-before", "not as before:"),
                               ("updated", "not updated:")):
                if line.startswith(lead):
                    why[word] = line[len(lead):].strip()
        return words, why

    def updated(self, before, now):
        return "updated" in self.verdict(before, now)[0]

    def as_before(self, before, now):
        return "as-before" in self.verdict(before, now)[0]


def foreign_identity(name, held, own):
    """What of another unit's identity a unit holds, live or saved: each
    of its serial number and MAC is its own (`own`) or the erased one."""
    out = []
    for key in ("serial", "mac", "saved_serial", "saved_mac"):
        field = key.replace("saved_", "")
        if held.get(key) not in (own.get(field), ERASED[field]):
            out.append("%s holds %s=%s" % (name, key, held.get(key)))
    return out


def past_bound(run, bound, held_for=0.0):
    """A command that took longer than its bound (less the time a harness
    held it)."""
    took = run.took - held_for
    if took > bound:
        return ["%s took %.1f s (bound %.0f s)" % (run.args[0], took, bound)]
    return []


def read_record_files(folder):
    """Every update of the record files in `folder`, read line by line as
    a person would read them, whatever the program makes of the file: a
    line that is cut or damaged is passed over.  {id: {"serial", "mac",
    "stages"}}."""
    updates = {}
    line_re = re.compile(r'^([A-Za-z0-9-]+) (\S+) ([a-z-]+) ("(?:[^"\\]|\\.)*"|none)$')
    for path in sorted(glob.glob(os.path.join(folder, "update-record*.txt"))):
        with open(path, "rb") as f:
            data = f.read()
        for raw in data.split(b"\n"):
            line = raw.decode("latin-1")
            m = line_re.match(line)
            if not m:
                continue
            uid, _, key, value = m.groups()
            value = None if value == "none" else unescape(value[1:-1])
            u = updates.setdefault(uid, {"serial": None, "mac": None,
                                         "stages": []})
            if key in ("serial", "mac"):
                u[key] = value
            elif key == "stage":
                u["stages"].append(value)
    return updates


ESCAPES = {"\\": "\\", '"': '"', "r": "\r", "n": "\n", "t": "\t"}


def unescape(text):
    """A record value as written, its escapes undone."""
    def one(m):
        e = m.group(1)
        return chr(int(e[1:], 16)) if e[0] == "x" else ESCAPES.get(e, e)
    return re.sub(r"\\(x[0-9A-Fa-f]{2}|.)", one, text)


def unfinished_of(updates, identity):
    """The unfinished updates (flash started, never verified) of the unit
    with `identity`'s serial number or MAC."""
    return [uid for uid, u in updates.items()
            if "flash started" in u["stages"] and "verified" not in u["stages"]
            and (u["serial"] == identity["serial"] or
                 u["mac"] == identity["mac"])]


def false_nothing(texts, updates, identities):
    """Messages that say the record holds nothing of a unit (of those with
    `identities` that were at the address) while the record files hold an
    unfinished update of it."""
    out = []
    for text in texts:
        for line in text.splitlines():
            if not HOLDS_NOTHING.search(line):
                continue
            for ident in identities:
                held = unfinished_of(updates, ident)
                if held:
                    out.append("said %r while the record holds update %s of "
                               "serial %s" % (line.strip()[:160],
                                              ", ".join(held), ident["serial"]))
                    break
    return out


def identity_lost(judge, name, start, original, now):
    """A unit that ends neither as it was at the start nor updated with
    its own identity (`original`: what it held before any update, for an
    erased unit whose identity is known elsewhere)."""
    words, why = judge.verdict(start, now)
    if "as-before" in words:
        return []
    not_as_before = why["as-before"]
    if original != start:
        words, why = judge.verdict(original, now)
    if "updated" in words:
        return []
    return ["%s ends neither as it was (%s) nor updated (%s)" % (
        name, not_as_before, why["updated"])]


# The exit statuses of gateway-update-cli's update and restore.
STATUSES = (0, 2, 3, 4, 5, 6)


# How a restore that only set the lock again ends.
LOCK_SET_AGAIN = "The calibration lock is set again"


def status_disagreements(judge, run, own, states, killed):
    """A run's exit status that disagrees with the units it met: 0 when
    none of them is updated, 4 when any of them changed.  `own`: the name
    of the unit at the address when it started; `states`: by name, (before
    the run, after it, before any update) of every unit at the address
    during the run; `killed`: the harness ended it."""
    if killed:
        return []
    s = run.status
    if s < 0:
        return ["%s ended by signal %d" % (run.args[0], -s)]
    if s not in STATUSES:
        return ["%s exited %d, not a status of the program" % (run.args[0], s)]
    out = []
    if s == 0:
        # The unit it updated: its own, or one put at the address before
        # the program first read the unit there.  A restore that only set
        # the calibration lock again leaves its unit as it was before the
        # update instead.
        lock_only = run.args[0] == "restore" and \
            LOCK_SET_AGAIN in run.result().get("message", "")
        want = "as-before" if lock_only else "updated"
        why = {}
        for name, (_, after, original) in states.items():
            words, reasons = judge.verdict(original, after)
            if want in words:
                break
            why[name] = reasons[want]
        else:
            out.append("status 0 after %s, %s not %s: %s" % (
                run.args[0], own, "as it was" if lock_only else "updated",
                why[own]))
    if s == 4:
        for name, (before, after, _) in states.items():
            words, why = judge.verdict(before, after)
            if "as-before" not in words:
                out.append("status 4 after %s, %s changed: %s" % (
                    run.args[0], name, why["as-before"]))
    return out


def record_disagreements(judge, history, units, seeded=(),
                         expect_verified=True):
    """What the record (`history --json`) says that the units deny.
    `units`: a UnitView of each; updates whose id is in `seeded` were planted by
    the harness.  With `expect_verified`, a unit that this program brought
    to the release has its verified update."""
    out = []

    def updated(u):
        return "updated" in judge.verdict(u.original, u.now)[0]

    for h in history:
        if h.get("id") in seeded:
            continue
        mine = [u for u in units if u.own.get("serial") == h.get("serial")]
        if h.get("outcome") == "verified" and not any(updated(u) for u in mine):
            out.append("update %s (serial %s) verified, its unit is not "
                       "updated" % (h.get("number"), h.get("serial")))
        flash = any(st.get("stage") == "flash started"
                    for st in h.get("stages", []))
        if flash and not any(u.requests > 0 for u in (mine or units)):
            out.append("update %s (serial %s) started a flash that its unit "
                       "never saw" % (h.get("number"), h.get("serial")))
    if expect_verified:
        for u in units:
            if u.start.get("firmware_date") != u.now.get("firmware_date") \
                    and updated(u) and not any(
                        h.get("outcome") == "verified" and
                        h.get("serial") == u.own.get("serial")
                        for h in history):
                out.append("%s updated, no verified update of it in the "
                           "record" % u.name)
    return out
