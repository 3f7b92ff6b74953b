"""The table printed, written as CSV and drawn as the ratios' chart."""
import csv


def fmt(v):
    if v is None:
        return "-"
    return "%.0f" % v if abs(v) >= 100 else "%.1f" % v


def report(table, section_names, out_csv, out_png):
    header = ["benchmark", "n", "min", "median", "p90", "unit", "against",
              "ratio", "target", "met"]
    lines = [header]
    for r in table.rows:
        met = "" if r["met"] is None else ("yes" if r["met"] else "NO")
        lines.append([r["benchmark"], str(r["n"]), fmt(r["min"]),
                      fmt(r["median"]), fmt(r["p90"]), r["unit"],
                      r["reference"],
                      "" if r["ratio"] is None else "%.2f" % r["ratio"],
                      r["target"], met + ("  " + r["note"] if r["note"] else "")])
    widths = [max(len(l[i]) for l in lines) for i in range(len(header) - 1)]
    loads = table.loads
    print("load average (1, 5, 15 min): before the run %s, after it %s" %
          (loads["before"], loads["after"]))
    print("at the start of each section: " + "; ".join(
        "%s %s" % (name, loads[name].split()[0]) for name in section_names
        if name in loads))
    for l in lines:
        print("  ".join(c.ljust(w) if i in (0, 5, 6, 8) else c.rjust(w)
                        for i, (c, w) in enumerate(zip(l, widths))) + "  " + l[-1])
    with open(out_csv, "w", newline="") as f:
        w = csv.writer(f)
        # `load`: the 1-minute load average as the row's section began.
        w.writerow(["benchmark", "n", "min", "median", "p90", "unit",
                    "reference", "ratio", "target", "met", "note", "load"])
        for r in table.rows:
            w.writerow([r["benchmark"], r["n"], r["min"], r["median"], r["p90"],
                        r["unit"], r["reference"], r["ratio"], r["target"],
                        "" if r["met"] is None else int(bool(r["met"])),
                        r["note"], r["load"]])
    chart(table, out_png)


def chart(table, out_png):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    shown = [r for r in table.rows if r["ratio"] is not None]
    fig, ax = plt.subplots(figsize=(10, 0.42 * len(shown) + 1.6))
    names = [r["benchmark"] for r in shown][::-1]
    ratios = [r["ratio"] for r in shown][::-1]
    colours = []
    for r in shown[::-1]:
        colours.append("#999999" if r["met"] is None else
                       ("#2a9d4b" if r["met"] else "#d1495b"))
    # Bars from 1.0 on a log scale: a ratio of 0.5 stands as far from
    # 1.0 as one of 2, and the record reader's 200-fold row leaves the
    # others readable.
    ax.set_xscale("log")
    ax.barh(names, [v - 1.0 for v in ratios], left=1.0, color=colours)
    ax.axvline(1.0, color="black", linewidth=0.8)
    for y, v in enumerate(ratios):
        ax.text(v, y, " %.2f" % v, va="center", fontsize=8)
    ax.set_xlabel("ratio to the figure measured beside it (1.0: the same; "
                  "log scale)")
    ax.set_title("scripts/bench: green met its target, red missed it, "
                 "grey a peer shown for comparison\nload average before the "
                 "run %s, after it %s" % (table.loads["before"],
                                          table.loads["after"]),
                 fontsize=10)
    ax.tick_params(axis="y", labelsize=8)
    ax.set_xlim(min(ratios + [1.0]) / 1.5, max(ratios + [1.0]) * 2.0)
    fig.tight_layout()
    fig.savefig(out_png, dpi=110)
