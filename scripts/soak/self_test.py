"""scripts/cutpoints --self-test: each invariant's check shown failing on
planted data, and quiet on data that keeps it, without a LAN."""
import os
import subprocess
import tempfile

from soak import invariants
from soak.program import Run

OWN = {"serial": "7654321", "mac": "3C:4D:5E"}
OTHER = {"serial": "5246017", "mac": "5A:6B:7C"}


def planted_unit():
    """What a unit that needs the update holds, as its state file says."""
    s = {}
    for prefix in ("", "saved_"):
        s.update({prefix + "serial": OWN["serial"], prefix + "revision": "00.02",
                  prefix + "mac": OWN["mac"], prefix + "lock": "1",
                  prefix + "user_idn_set": "1",
                  prefix + "user_idn": "Bench 7 gateway",
                  prefix + "cal_date": "2009-05-01"})
    s.update({"firmware_date": "100312", "area_boot_crc": "none",
              "area_program0_crc": "none", "area_program1_crc": "none",
              "web_pages": "", "reboots": "0", "transfer_requests": "0"})
    return s


def run_of(status, took=1.0):
    return Run(["update"], status, "", "", None, took)


def cases(judge, record_folder):
    """(invariant, what was planted, details found on it, details found
    on data that keeps it)."""
    start = planted_unit()
    theirs = dict(start, serial=OTHER["serial"])
    erased = dict(start, serial="0000000", mac="00:00:00", lock="0",
                  firmware_date="100825")
    changed = dict(start, lock="0")
    verified = [{"id": "u1", "number": 1, "serial": OWN["serial"],
                 "outcome": "verified",
                 "stages": [{"stage": "flash started"},
                            {"stage": "verified"}]}]
    unit = invariants.UnitView("A", OWN, start, start, start, 1)
    updates = invariants.read_record_files(record_folder)
    said = "The update record holds nothing of this update."
    return [
        ("identity_foreign", "a unit holding another's serial number",
         invariants.foreign_identity("A", theirs, OWN),
         invariants.foreign_identity("A", erased, OWN)),
        ("identity_lost", "a unit neither as it was nor updated",
         invariants.identity_lost(judge, "A", start, start, erased),
         invariants.identity_lost(judge, "A", start, start, start)),
        ("status", "status 0 on an unchanged unit",
         invariants.status_disagreements(
             judge, run_of(0), "A", {"A": (start, start, start)}, False),
         invariants.status_disagreements(
             judge, run_of(4), "A", {"A": (start, start, start)}, False)),
        ("status", "status 4 on a changed unit",
         invariants.status_disagreements(
             judge, run_of(4), "A", {"A": (start, changed, start)}, False),
         invariants.status_disagreements(
             judge, run_of(5), "A", {"A": (start, changed, start)}, False)),
        ("record", "a verified update of a unit that is not updated",
         invariants.record_disagreements(judge, verified, [unit]),
         invariants.record_disagreements(judge, [], [unit])),
        ("bound", "a command past its bound",
         invariants.past_bound(run_of(0, took=80.0), 50.0),
         invariants.past_bound(run_of(0, took=80.0), 50.0, held_for=40.0)),
        ("record_message", "\"holds nothing\" while the record holds the unit",
         invariants.false_nothing([said], updates, [OWN]),
         invariants.false_nothing([said], updates, [OTHER])),
    ]


def plant_record(folder):
    """A record with an unfinished update of OWN (format 1)."""
    os.makedirs(folder)
    uid, when = "20260105-090000-7", "2026-01-05T09:00:00+0000"
    with open(os.path.join(folder, "update-record.txt"), "w") as f:
        f.write("gateway-update update record, format 1\n")
        for key, value in [("began", "192.168.0.254"),
                           ("serial", OWN["serial"]), ("mac", OWN["mac"]),
                           ("stage", "flash started")]:
            f.write('%s %s %s "%s"\n' % (uid, when, key, value))


def main(build):
    with tempfile.TemporaryDirectory(prefix="gw-cut-self-") as work:
        release = os.path.join(work, "release")
        os.makedirs(release)
        subprocess.run([os.path.join(build, "tools", "gateway-mkimage"),
                        release], check=True, stdout=subprocess.DEVNULL)
        record = os.path.join(work, "record")
        plant_record(record)
        judge = invariants.Judge(build, release, "2026-01-05")
        fired, quiet, total = set(), True, set()
        planted_cases = cases(judge, record)
        for invariant, planted, found, kept in planted_cases:
            total.add(invariant)
            if found:
                fired.add(invariant)
            print("self-test: %-16s %s: %s" % (
                invariant, planted,
                "fired (%s)" % found[0] if found else "DID NOT FIRE"))
            if kept:
                quiet = False
                print("self-test: %-16s fired on data that keeps it: %s" % (
                    invariant, kept[0]))
    ok = fired == total and quiet
    print("self-test: %d planted cases, %d of %d invariants fired%s" % (
        len(planted_cases), len(fired), len(total),
        "" if quiet else ", some on good data"))
    return 0 if ok else 1
