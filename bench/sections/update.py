"""A whole update by gateway-update-cli: its wall time and the program's
own (the unit's reboots and the update's fixed pauses taken off)."""
import json
import os
import statistics
import subprocess
import sys
import time

from harness.processes import ns
from harness.unit import REBOOT_SECONDS, release_files, start_unit

NAME = "update"
N_UPDATES = 5
# The pauses (link::Pause) on a normal update's path, for an unlocked unit
# and with the web pages kept (--web-pages no):
#   update/program_flash.cpp    1 s after the images are in, 1 s before its
#                               save and reboot (the 1 s after the web
#                               pages only when they are replaced)
#   update/restore_identity.cpp 1 s before the restore, 0.3 s after the
#                               calibration date (0.3 s more after setting
#                               the lock again, on a locked unit only)
#   unit/completion.cpp         1 s before its save and reboot
UPDATE_PAUSES_S = 1 + 1 + 1 + 0.3 + 1
# The program's own time per update before it asked the unit's address
# between searches and its searches asked again through their window
# (commit 5a2d5b6, four updates alternating with the new program, the same
# unit): 4.45 s, most of it whole search windows spent while the unit was
# away.  The target is half of it.
TODAY_OWN_S = 4.45


def timed_events(b, cmd, env, cwd):
    """Runs a --json program: its wall time in seconds and each event line
    with the seconds since the start at which it arrived."""
    events = []
    with open(os.path.join(b.setting.work, "update.err"), "w") as err:
        start_s = time.monotonic()
        p = b.procs.adopt(subprocess.Popen(cmd, env=env, cwd=cwd,
                                           stdout=subprocess.PIPE, stderr=err,
                                           text=True))
        for line in p.stdout:
            events.append((time.monotonic() - start_s, json.loads(line)))
        status = p.wait(timeout=300)
        wall = time.monotonic() - start_s
    if status != 0:
        raise RuntimeError("gateway-update-cli update: exit %d: %s" %
                           (status, events[-1][1] if events else "no events"))
    return wall, events


def event_text(event):
    fields = {k: v for k, v in event.items() if k != "event"}
    text = " ".join(str(fields[k]) for k in
                    ("step", "title", "answer", "text", "outcome") if k in fields)
    text = " ".join(text.split())
    return "%-15s %s" % (event["event"], text[:72])


def print_timeline(events):
    """Where an update's time goes: each event, when it came and how long
    after the one before."""
    print("bench: update: one run's events (s from the start, s since the "
          "event before):", file=sys.stderr)
    before = 0.0
    for at, event in events:
        print("  %7.3f %+7.3f  %s" % (at, at - before, event_text(event)),
              file=sys.stderr)
        before = at


def reboots(state_file):
    for line in open(state_file):
        if line.startswith("reboots="):
            return int(line.split("=", 1)[1])
    raise RuntimeError("no reboot count in " + state_file)


def run_section(b):
    s = b.setting
    images = release_files(b, "release")
    wall, own, counted = [], [], set()
    for i in range(N_UPDATES):
        # A new unit and an empty update record each time.
        state = os.path.join(s.work, "update%d.state" % i)
        unit = start_unit(b, ["--lock", "0", "--state-file", state],
                          "update%d" % i)
        home = os.path.join(s.work, "update-home%d" % i)
        os.makedirs(home)
        env = dict(os.environ, HOME=home,
                   XDG_STATE_HOME=os.path.join(home, "state"))
        took, events = timed_events(
            b, ns(s.pc, [s.prog("console", "gateway-update-cli"), "update",
                         s.unit_addr, "--yes", "--web-pages", "no",
                         "--reboot-wait", "30", "--json"], s.client_cpu),
            env=env, cwd=images)
        b.procs.stop(unit)
        result = events[-1][1] if events else {}
        if result.get("event") != "result" or result.get("exit_code") != 0:
            raise RuntimeError("the update did not end verified: %s" % result)
        if i == 0:
            print_timeline(events)
        n = reboots(state)
        counted.add(n)
        wall.append(took * 1000)
        # Each reboot keeps the unit away REBOOT_SECONDS; an update has two,
        # counted from the unit's state file: the flash ends in a reboot,
        # the identity restore in another.
        own.append((took - n * REBOOT_SECONDS - UPDATE_PAUSES_S) * 1000)
    own_m = statistics.median(own) / 1000
    print("bench: update: wall %.3f s, the program's own %.3f s (medians; "
          "reboots %s x %.1f s and pauses %.1f s taken off)" %
          (statistics.median(wall) / 1000, own_m,
           "/".join(map(str, sorted(counted))), REBOOT_SECONDS,
           UPDATE_PAUSES_S), file=sys.stderr)
    b.row("update: gateway-update-cli update, wall", "ms", wall,
          note="%s reboots of %.1f s, pauses %.1f s" %
          ("/".join(map(str, sorted(counted))), REBOOT_SECONDS,
           UPDATE_PAUSES_S))
    if TODAY_OWN_S is None:
        b.row("update: the program's own time (wall - reboots - pauses)", "ms",
              own, note="today's figure not set yet (TODAY_OWN_S)")
    else:
        b.row("update: the program's own time (wall - reboots - pauses)", "ms",
              own, "today's (%.2f s)" % TODAY_OWN_S, [TODAY_OWN_S * 1000],
              target="<= half of today's", met=own_m <= TODAY_OWN_S / 2)
