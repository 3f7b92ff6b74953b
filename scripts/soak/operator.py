"""What the operator does after a run of gateway-update-cli, from what the
program said and what an operator can see (the serial number on the
label of the unit at the address), with no other knowledge."""
import re
import shlex
import signal

# A command that the program names for finishing an update.
FINISH = re.compile(
    r"gateway-update-cli ((?:restore|update)(?: --record [^\s\"'.,;:()]+)?)")
RECORD_NAMED = re.compile(r"gateway-update-cli restore --record (\S+)")


def needs_finish(history, serial=None):
    """An update of the record (of the unit with `serial`, when given) was
    left unfinished after its flash started."""
    return any(h.get("outcome") in ("interrupted", "failed") and
               (serial is None or h.get("serial") == serial)
               for h in history)


def named_finish(run):
    """The command the run named for finishing (JSON's finish_command as
    it stands, else the first restore or update command in its words), as
    arguments; None when it named none."""
    command = run.result().get("finish_command")
    if command:
        args = shlex.split(command)
        return args[1:] if args and args[0].endswith("gateway-update-cli") \
            else args
    m = FINISH.search(run.said)
    return m.group(1).split() if m else None


def update_for_label(history, serial):
    """The newest unfinished update whose serial number is the one on the
    label: the operator's pick among several."""
    number = None
    for h in history:
        if h.get("serial") == serial and h.get("outcome") != "verified":
            number = h.get("number")
    return number


def chaos_next(run, history, label_serial):
    """scripts/chaos's operator.  Restore after status 5 (the command its
    message names) or a kill that left an unfinished update; update again
    after 4 or a kill before anything was recorded; after 2 the update of
    the unit's label; nothing after 0, and after 3 unless an update waits
    to be finished.  `history` is called only when needed."""
    if run.killed == signal.SIGKILL or run.status < 0:
        return ["restore"] if needs_finish(history()) else ["update"]
    if run.status in (0, 3):
        return ["restore"] if run.status == 3 and needs_finish(history()) \
            else None
    if run.status == 5:
        m = RECORD_NAMED.search(run.said)
        return ["restore", "--record", m.group(1)] if m else ["restore"]
    if run.status == 2:
        number = update_for_label(history(), label_serial)
        return ["restore", "--record", str(number)] if number else ["update"]
    return ["update"]


def next_command(run, history, label_serial):
    """The next command as the program's words tell it; None: done.

    A finish command that the run names is run (status 5, 6 or any other
    that prints one); after a kill, restore when the record holds an
    unfinished update of the unit on the label, else update again; after 2 (several updates may be
    the erased unit's) the one whose serial number is on the label, by
    --record; after 4 update again; after 0 and 3 nothing."""
    if run.status < 0:
        return ["restore"] if needs_finish(history(), label_serial) \
            else ["update"]
    finish = named_finish(run)
    if finish is not None:
        return finish
    if run.status in (0, 3):
        return None
    if run.status == 2:
        number = update_for_label(history(), label_serial)
        return ["restore", "--record", str(number)] if number else None
    if run.status == 4:
        return ["update"]
    return None
