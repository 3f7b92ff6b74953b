"""The table of figures: one row per figure, with the floor or peer it is
held against, its target, and the load as its section began."""
import statistics
import sys


def stats(values):
    v = sorted(values)
    return {"min": v[0], "median": statistics.median(v),
            "p90": v[min(len(v) - 1, int(0.9 * len(v)))], "n": len(v)}


def percentile(values, fraction):
    v = sorted(values)
    return v[min(len(v) - 1, int(fraction * len(v)))]


class Table:
    def __init__(self):
        self.rows = []
        self.loads = {}  # "before" and "after" the run, and each section's start
        self.section_load = None  # the 1-minute load as this section began

    def row(self, name, unit, values, ref_name=None, ref_values=None,
            ratio=None, target=None, met=None, note=""):
        """One line; `ratio` defaults to median / reference median."""
        s = stats(values)
        r = None
        if ref_values is not None:
            rs = stats(ref_values)
            r = ratio if ratio is not None else s["median"] / rs["median"]
        elif ratio is not None:
            r = ratio
        self.rows.append({"benchmark": name, "unit": unit, "n": s["n"],
                          "min": s["min"], "median": s["median"],
                          "p90": s["p90"], "reference": ref_name or "",
                          "ratio": r, "target": target or "", "met": met,
                          "note": note, "load": self.section_load})

    def failed_row(self, name, error):
        self.rows.append({"benchmark": name, "unit": "", "n": 0, "min": None,
                          "median": None, "p90": None, "reference": "",
                          "ratio": None, "target": "", "met": False,
                          "note": "FAILED: %s" % error,
                          "load": self.section_load})
        print("bench: %s failed: %s" % (name, error), file=sys.stderr)

    def any_failed(self):
        return any(r["note"].startswith("FAILED") for r in self.rows)
