#!/usr/bin/python3
"""Runs every benchmark of the project in one run and reports them.

Started by scripts/bench (BENCH_ONLY="queries flash ..." runs some of the
sections alone), which builds the programs and makes the network
namespaces: a PC and a unit joined by one veth pair (BENCH_PC_NS,
BENCH_UNIT_NS), and, for discovery, LANs made with scripts/lan.  Clients
run on CPU 0 in the PC, servers on CPU 1 in the unit.  Prints one table
(minimum, median and 90th percentile of each figure, and its ratio to the
floor or peer measured beside it), writes it as CSV and draws the ratios.

A figure and the floor or peer it is held against are taken in turns
(A B A B ...), so that whatever else the machine does in a given minute
falls on both sides.  Before the first turn the runner waits for the
1-minute load average to settle (BENCH_SETTLE_SECONDS at most, default
180, then it goes on and says so); it prints the load at the start of each
section, and the table and the CSV carry it.

  run.py BUILD_DIR OUT_CSV OUT_PNG
"""
import json
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import zlib

BUILD = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else "build-bench"
OUT_CSV = sys.argv[2] if len(sys.argv) > 2 else "bench.csv"
OUT_PNG = sys.argv[3] if len(sys.argv) > 3 else "bench.png"
SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PC = os.environ["BENCH_PC_NS"]
UNIT = os.environ["BENCH_UNIT_NS"]
UNIT_ADDR = os.environ.get("BENCH_UNIT_ADDR", "192.168.0.254")
LAN_PREFIX = os.environ.get("BENCH_LAN_PREFIX", "b%d" % os.getpid())
TWO_CPUS = (os.cpu_count() or 1) >= 2
CLIENT_CPU, SERVER_CPU = ("0", "1") if TWO_CPUS else ("0", "0")
# How many times each figure is taken, and in how many turns.
N_QUERIES = 2000
N_LINKS = 1000
N_PROCESSES = 200
N_FLASHES = 30
N_DISCOVERIES = 20
N_WINDOWS = 20
N_WALKS = 3
N_UPDATES = 5
BLOCKS = 10  # turns of the query figures
ROUNDS = 10  # turns of the links, the processes and the window start-ups
LOAD_ROUNDS = 5  # turns of the load figures, LOAD_SECONDS / LOAD_ROUNDS each
# The 1-minute load average counts as settled below LOAD_CALM, or while it
# falls below LOAD_FALLING.
LOAD_CALM, LOAD_FALLING = 0.5, 1.0
SETTLE_SECONDS = float(os.environ.get("BENCH_SETTLE_SECONDS", "180"))
PYVISA_BENCH = os.path.join(SOURCE, "bench", "pyvisa_bench.py")
TIMED_RUNS = os.path.join(SOURCE, "bench", "timed_runs.py")
LOAD_CLIENTS, LOAD_SECONDS = 8, 10
# The update's fixed waits, subtracted from its wall time to leave the
# program's own.  Each reboot keeps the unit away --reboot-seconds (as
# start_unit sets it); an update has two, counted from the unit's state
# file: the flash ends in a reboot, the identity restore in another.
UNIT_REBOOT_S = 0.3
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
DISCOVERY_WINDOW_MS = 800  # the library's listening window
LXI_WINDOW_MS = 1000  # lxi discover -t 1
CORE_PORT, CONFIG_PORT = 5011, 5012
RAW_PORT, SINK_PORT, RPCGEN_PORT, RAW_ONE_PORT = 6000, 6001, 6002, 6003

WORK = tempfile.mkdtemp(prefix="gw-bench-")
os.chmod(WORK, 0o755)
started = []  # servers to end, by process


def prog(*parts):
    return os.path.join(BUILD, *parts)


def ns(name, cmd, cpu=None):
    pin = ["taskset", "-c", cpu] if cpu is not None else []
    return ["ip", "netns", "exec", name] + pin + cmd


def run(cmd, cwd=None, env=None, timeout=600):
    done = subprocess.run(cmd, cwd=cwd, env=env, timeout=timeout,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          text=True)
    if done.returncode != 0:
        raise RuntimeError("%s: exit %d: %s" % (" ".join(cmd[-6:]),
                                                  done.returncode,
                                                  done.stderr.strip()[-300:]))
    return done.stdout


def start(cmd, log):
    with open(os.path.join(WORK, log), "w") as out:
        p = subprocess.Popen(cmd, stdout=out, stderr=subprocess.STDOUT)
    started.append(p)
    return p


def stop(p):
    if p.poll() is None:
        p.terminate()
        try:
            p.wait(timeout=5)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()


def wait_for(test, what, seconds=10.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if test():
            return
        time.sleep(0.02)  # polling a file or a port with a deadline
    raise RuntimeError("not ready in time: " + what)


def port_open(namespace, port):
    return subprocess.run(
        ns(namespace, ["bash", "-c", "exec 3<>/dev/tcp/%s/%d" % (UNIT_ADDR, port)]),
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0


def start_unit(extra=(), tag="unit"):
    ready = os.path.join(WORK, tag + ".ready")
    if os.path.exists(ready):
        os.unlink(ready)
    p = start(ns(UNIT, [prog("sim", "gateway-sim"), "--address", UNIT_ADDR,
                        "--portmap-port", "111",
                        "--core-port", str(CORE_PORT), "--config-port",
                        str(CONFIG_PORT), "--ready-file", ready,
                        "--reboot-seconds", "0.3"] + list(extra), SERVER_CPU),
              tag + ".log")
    wait_for(lambda: os.path.exists(ready) or p.poll() is not None,
             "gateway-sim")
    if p.poll() is not None:
        raise RuntimeError("gateway-sim ended: see %s.log" % tag)
    return p


def samples(text, label):
    out = []
    for line in text.splitlines():
        parts = line.split()
        if len(parts) == 2 and parts[0] == label:
            out.append(float(parts[1]))
    if not out:
        raise RuntimeError("no samples of " + label)
    return out


def load_text():
    return " ".join(open("/proc/loadavg").read().split()[:3])


def load_1min():
    return float(load_text().split()[0])


def settle():
    """Waits until the 1-minute load is below LOAD_CALM, or falling and
    below LOAD_FALLING; past SETTLE_SECONDS goes on and says so."""
    deadline = time.monotonic() + SETTLE_SECONDS
    before = load_1min()
    while before >= LOAD_CALM:
        if time.monotonic() >= deadline:
            print("bench: the load did not settle in %.0f s (%s): going on" %
                  (SETTLE_SECONDS, load_text()), file=sys.stderr, flush=True)
            return
        time.sleep(5)  # the kernel updates the averages every 5 s
        now = load_1min()
        if now < LOAD_FALLING and now < before:
            break
        before = now
    print("bench: the load settled: %s" % load_text(), file=sys.stderr,
          flush=True)


def stats(values):
    v = sorted(values)
    return {"min": v[0], "median": statistics.median(v),
            "p90": v[min(len(v) - 1, int(0.9 * len(v)))], "n": len(v)}


# --- the rows -----------------------------------------------------------

rows = []
loads = {}  # "before" and "after" the run, and each section's start
section_load = [None]  # the 1-minute load at the start of this section


def row(name, unit, values, ref_name=None, ref_values=None, ratio=None,
        target=None, met=None, note=""):
    """One line of the table; `ratio` defaults to median / reference median."""
    s = stats(values)
    r = None
    if ref_values is not None:
        rs = stats(ref_values)
        r = ratio if ratio is not None else s["median"] / rs["median"]
    elif ratio is not None:
        r = ratio
    rows.append({"benchmark": name, "unit": unit, "n": s["n"],
                 "min": s["min"], "median": s["median"], "p90": s["p90"],
                 "reference": ref_name or "", "ratio": r,
                 "target": target or "", "met": met, "note": note,
                 "load": section_load[0]})


def failed_row(name, error):
    rows.append({"benchmark": name, "unit": "", "n": 0, "min": None,
                 "median": None, "p90": None, "reference": "", "ratio": None,
                 "target": "", "met": False, "note": "FAILED: %s" % error,
                 "load": section_load[0]})
    print("bench: %s failed: %s" % (name, error), file=sys.stderr)


def section(name, body):
    loads[name] = load_text()
    section_load[0] = load_1min()
    print("bench: %s (load %s)" % (name, loads[name]), file=sys.stderr,
          flush=True)
    try:
        body()
    except Exception as e:  # one benchmark's failure leaves the others
        failed_row(name, e)


def captured_query(capture):
    """The write and read calls of one query and the unit's replies, as
    gateway-sim captured them."""
    files = sorted(os.listdir(capture))
    found = {}
    for i, f in enumerate(files):
        if not f.endswith("tcp-in"):
            continue
        body = open(os.path.join(capture, f), "rb").read()
        if len(body) < 24:
            continue
        prog_no, proc = struct.unpack(">I", body[12:16])[0], struct.unpack(">I", body[20:24])[0]
        if prog_no == 0x0607AF and proc in (11, 12) and proc not in found:
            found[proc] = (os.path.join(capture, f), os.path.join(capture, files[i + 1]))
    if 11 not in found or 12 not in found:
        raise RuntimeError("no write and read captured")
    return found[11], found[12]


def bench_queries():
    capture = os.path.join(WORK, "capture")
    os.makedirs(capture)
    unit = start_unit(["--capture-dir", capture], "capture")
    run(ns(PC, [prog("bench", "library_bench"), "query", UNIT_ADDR, "1"]))
    stop(unit)
    (write_call, write_reply), (read_call, read_reply) = captured_query(capture)
    # The one-exchange floor: the same bytes each way, as one record.
    one_call = os.path.join(capture, "one-call")
    one_reply = os.path.join(capture, "one-reply")
    for joined, parts in ((one_call, (write_call, read_call)),
                          (one_reply, (write_reply, read_reply))):
        with open(joined, "wb") as out:
            for part in parts:
                out.write(open(part, "rb").read())
    # The floors and the clients take turns, a block each, so that what
    # else the machine does falls on all of them alike.
    unit = start_unit()
    block = N_QUERIES // BLOCKS

    def raw_floor(port, replies, calls):
        raw = start(ns(UNIT, [prog("bench", "raw_tcp"), "serve", str(port)] +
                       replies, SERVER_CPU), "raw%d.log" % port)
        wait_for(lambda: port_open(PC, port), "raw_tcp serve")
        try:
            return samples(run(ns(PC, [prog("bench", "raw_tcp"), "exchange",
                                       UNIT_ADDR, str(port), str(block)] + calls,
                                  CLIENT_CPU)), "raw_exchanges")
        finally:
            stop(raw)

    floor, floor_one, two, one, lxi, pyvisa = [], [], [], [], [], []
    for _ in range(BLOCKS):
        floor += raw_floor(RAW_PORT, [write_reply, read_reply],
                           [write_call, read_call])
        floor_one += raw_floor(RAW_ONE_PORT, [one_reply], [one_call])
        ours = run(ns(PC, [prog("bench", "library_bench"), "query", UNIT_ADDR,
                           str(block)], CLIENT_CPU))
        two += samples(ours, "two_calls")
        one += samples(ours, "query")
        lxi += samples(run(ns(PC, [prog("bench", "lxi_bench"), "query",
                                   UNIT_ADDR, str(block)], CLIENT_CPU)),
                       "lxi_two_calls")
        pyvisa += samples(run(ns(PC, ["/usr/bin/python3", PYVISA_BENCH, "query",
                                      UNIT_ADDR, str(block)], CLIENT_CPU)),
                          "pyvisa_two_calls")
    stop(unit)
    floor_m = statistics.median(floor)
    two_m, one_m = statistics.median(two), statistics.median(one)
    row("query: raw TCP floor, two exchanges", "us", floor)
    row("query: raw TCP floor, one exchange of the same bytes", "us", floor_one)
    row("query: write + read (two calls)", "us", two, "raw TCP floor", floor,
        target="<= 1.10, below liblxi and pyvisa-py",
        met=two_m <= 1.10 * floor_m and two_m < statistics.median(lxi)
        and two_m < statistics.median(pyvisa))
    row("query: vxi11_query (back to back)", "us", one, "raw TCP floor", floor,
        target="<= 0.75", met=one_m <= 0.75 * floor_m)
    row("query: vxi11_query, against one exchange", "us", one,
        "raw TCP floor, one exchange", floor_one, target="<= 1.10",
        met=one_m <= 1.10 * statistics.median(floor_one))
    row("query: liblxi send + receive", "us", lxi, "raw TCP floor", floor)
    row("query: pyvisa-py write + read", "us", pyvisa, "raw TCP floor", floor)


def late_over_early(values):
    """The last 50 set-ups against the 6th to 55th: what 1,000 in a row do
    to the next."""
    return statistics.median(values[-50:]) / statistics.median(values[5:55])


def bench_links():
    unit = start_unit()
    # Not root: the programs and the library copied where nobody can run them.
    shelf = os.path.join(WORK, "shelf")
    os.makedirs(shelf)
    for f in (prog("bench", "library_bench"), prog("bench", "lxi_bench")):
        shutil.copy(f, shelf)
    for f in os.listdir(prog("vxi11")):
        if f.startswith("libvxi11.so"):
            shutil.copy(os.path.join(prog("vxi11"), f), shelf, follow_symlinks=False)
    os.chmod(shelf, 0o755)
    nobody = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
              "env", "LD_LIBRARY_PATH=" + shelf]

    def links(prefix, base, program, label, n):
        return samples(run(ns(PC, prefix + [os.path.join(base, program), "link",
                                            UNIT_ADDR, str(n)], CLIENT_CPU)),
                       label)

    # The clients take turns, N_LINKS / ROUNDS set-ups each.
    figures = {}
    per_round = N_LINKS // ROUNDS
    clients = [(("ours", "root"), [], prog("bench"), "library_bench", "link"),
               (("lxi", "root"), [], prog("bench"), "lxi_bench", "lxi_link"),
               (("ours", "not root"), nobody, shelf, "library_bench", "link"),
               (("lxi", "not root"), nobody, shelf, "lxi_bench", "lxi_link")]
    for _ in range(ROUNDS):
        for key, prefix, base, program, label in clients:
            figures.setdefault(key, []).extend(
                links(prefix, base, program, label, per_round))
        figures.setdefault("pyvisa", []).extend(samples(run(ns(PC, [
            "/usr/bin/python3", PYVISA_BENCH, "link", UNIT_ADDR,
            str(per_round)], CLIENT_CPU)), "pyvisa_link"))
    pyvisa = figures["pyvisa"]
    # What 1,000 set-ups in a row do to the next: one process each, each
    # against its own first ones.
    in_a_row = {who: links([], prog("bench"), program, label, N_LINKS)
                for who, program, label in (("ours", "library_bench", "link"),
                                            ("lxi", "lxi_bench", "lxi_link"))}
    stop(unit)
    for who in ("root", "not root"):
        ours, lxi = figures[("ours", who)], figures[("lxi", who)]
        row("link set-up, %s" % who, "us", ours, "liblxi, %s" % who, lxi,
            target="<= 0.5",
            met=statistics.median(ours) <= 0.5 * statistics.median(lxi))
        row("link set-up, liblxi, %s" % who, "us", lxi)
    row("link set-up, pyvisa-py, root", "us", pyvisa, "ours, root",
        figures[("ours", "root")])
    ours = in_a_row["ours"]
    late = late_over_early(ours)
    row("link set-up, root: last 50 of 1,000", "us", ours[-50:],
        "6th to 55th", ours[5:55], ratio=late,
        target="<= 1.0 (5% for noise)", met=late <= 1.05)
    lxi = in_a_row["lxi"]
    row("link set-up, liblxi, root: last 50 of 1,000", "us", lxi[-50:],
        "6th to 55th", lxi[5:55], ratio=late_over_early(lxi))


def hyperfine(commands, runs, warmup, env=None, cwd=None):
    """Each command's times in microseconds, by hyperfine, in ROUNDS turns:
    each turn runs every command `runs / ROUNDS` times after `warmup`
    runs of its own."""
    out = os.path.join(WORK, "hyperfine.json")
    times = [[] for _ in commands]
    for _ in range(ROUNDS):
        run(ns(PC, ["hyperfine", "-N", "--style", "none", "--warmup",
                    str(warmup), "--runs", str(runs // ROUNDS),
                    "--export-json", out] + commands, CLIENT_CPU),
            env=env, cwd=cwd)
        with open(out) as f:
            for mine, result in zip(times, json.load(f)["results"]):
                mine += [t * 1e6 for t in result["times"]]
    return times


def bench_processes():
    unit = start_unit()
    true, ours, lxi = hyperfine(
        ["/bin/true",
         "%s query %s *IDN?" % (prog("tools", "vxi11"), UNIT_ADDR),
         "lxi scpi -a %s *IDN?" % UNIT_ADDR], N_PROCESSES, warmup=5)
    stop(unit)
    row("process: /bin/true", "us", true)
    row("process: vxi11 query", "us", ours, "/bin/true", true,
        target="<= 2.5",
        met=statistics.median(ours) <= 2.5 * statistics.median(true))
    row("process: lxi scpi", "us", lxi, "/bin/true", true)


def write_image(path, area, payload):
    header = (b"GWIM" + struct.pack(">HhH", 1, area, 5246) +
              b"00.03\0" + b"100825" + b"\0\0" +
              struct.pack(">II", len(payload), zlib.crc32(payload)))
    with open(path, "wb") as f:
        f.write(header + payload)


def bench_flash():
    images = os.path.join(WORK, "images")
    os.makedirs(images)
    run([prog("tools", "gateway-mkimage"), images])
    big = os.path.join(images, "Big4MiB.bin")
    write_image(big, 101, os.urandom(4 * 1024 * 1024))
    sink = start(ns(UNIT, [prog("bench", "raw_tcp"), "sink", str(SINK_PORT)],
                    SERVER_CPU), "sink.log")
    wait_for(lambda: port_open(PC, SINK_PORT), "raw_tcp sink")
    unit = start_unit()
    for label, area, name in (("4 MiB", 101, "Big4MiB.bin"),
                              ("48 KiB release", 100, "M5246Relr3.bin")):
        raw, ours = [], []
        for _ in range(N_FLASHES):
            raw += samples(run(ns(PC, [prog("bench", "raw_tcp"), "bulk", UNIT_ADDR,
                                       str(SINK_PORT), os.path.join(images, name)],
                                  CLIENT_CPU)), "raw_bulk")
            ours += samples(run(ns(PC, [prog("bench", "library_bench"), "flash",
                                        UNIT_ADDR, str(area), name], CLIENT_CPU),
                                cwd=images), "flash")
        row("flash %s: raw TCP bulk send" % label, "us", raw)
        speed = statistics.median(raw) / statistics.median(ours)
        if area == 101:
            row("flash %s, first in its process" % label, "us", ours,
                "raw TCP bulk send (throughput)", raw, ratio=speed,
                target=">= 0.8 x throughput", met=speed >= 0.8)
        else:
            extra = statistics.median(ours) - statistics.median(raw)
            row("flash %s, first in its process" % label, "us", ours,
                "raw TCP bulk send (throughput)", raw, ratio=speed,
                target="<= raw + 2 ms", met=extra <= 2000,
                note="%.2f ms over the raw send" % (extra / 1000))
    stop(unit)
    stop(sink)


def lan(*args):
    return run([os.path.join(SOURCE, "scripts", "lan")] + list(args))


def bench_discovery():
    for units in (1, 20):
        name = "%sd%d" % (LAN_PREFIX, units)
        name = name[-16:]
        lan("up", name, str(units))
        try:
            sims = []
            for i in range(1, units + 1):
                addr = lan("addr", "unit%d" % i).strip()
                ready = os.path.join(WORK, "%s-u%d.ready" % (name, i))
                sims.append(start(["ip", "netns", "exec", "gwlan-%s-u%d" % (name, i),
                                   prog("sim", "gateway-sim"), "--address", addr,
                                   "--portmap-port", "111", "--ready-file",
                                   ready], "%s-u%d.log" % (name, i)))
                wait_for(lambda r=ready: os.path.exists(r), "unit %d" % i)
            pc = "gwlan-%s-pc" % name
            # Timed inside the PC, so that entering the namespace is not
            # counted.
            times = run(ns(pc, ["/usr/bin/python3", TIMED_RUNS, str(N_DISCOVERIES),
                                prog("tools", "vxi11"), "discover"], CLIENT_CPU))
            ours = samples(times, "run")
            complete = sum(int(n) == units for n in samples(times, "lines"))
            times = run(ns(pc, ["/usr/bin/python3", TIMED_RUNS, str(N_DISCOVERIES),
                                "--count", "Found", "lxi", "discover", "-t", "1"],
                           CLIENT_CPU))
            lxi = samples(times, "run")
            lxi_complete = sum(int(n) >= units for n in samples(times, "lines"))
            window = DISCOVERY_WINDOW_MS * 1000.0
            worst = max(ours) / window
            row("discovery, %d unit%s: vxi11 discover" % (units, "s" * (units > 1)),
                "us", ours, "its listening window (800 ms)", [window],
                target="<= window + 50 ms, all found every run",
                met=max(ours) <= window + 50000 and complete == N_DISCOVERIES,
                note="found all in %d of %d runs; slowest %.3f x" %
                (complete, N_DISCOVERIES, worst))
            row("discovery, %d unit%s: lxi discover -t 1" % (units, "s" * (units > 1)),
                "us", lxi, "its window (1 s)", [LXI_WINDOW_MS * 1000.0],
                note="found all in %d of %d runs" % (lxi_complete, N_DISCOVERIES))
            for p in sims:
                stop(p)
        finally:
            lan("down", name)


def bench_load():
    # Both servers stay up; the clients load them in turns.
    unit = start_unit()
    other = start(ns(UNIT, [prog("bench", "rpcgen_unit"), str(RPCGEN_PORT)],
                     SERVER_CPU), "rpcgen.log")
    wait_for(lambda: port_open(PC, RPCGEN_PORT), "rpcgen_unit")
    ours, theirs = "", ""
    for _ in range(LOAD_ROUNDS):
        for port in (CORE_PORT, RPCGEN_PORT):
            out = run(ns(PC, [prog("bench", "load_client"), UNIT_ADDR, str(port),
                              str(LOAD_CLIENTS),
                              str(LOAD_SECONDS // LOAD_ROUNDS)], CLIENT_CPU))
            if port == CORE_PORT:
                ours += out
            else:
                theirs += out
    stop(unit)
    stop(other)
    rate, rate_other = samples(ours, "per_second"), samples(theirs, "per_second")
    # One 99th percentile a turn.
    p99, p99_other = samples(ours, "latency_p99"), samples(theirs, "latency_p99")
    errors = sum(samples(ours, "errors")) + sum(samples(theirs, "errors"))
    r = statistics.median(rate) / statistics.median(rate_other)
    row("gateway-sim, 8 clients: queries a second", "1/s", rate,
        "rpcgen server", rate_other, ratio=r, target=">= 1.0, 0 errors",
        met=r >= 1.0 and errors == 0, note="%d errors" % errors)
    row("rpcgen server, 8 clients: queries a second", "1/s", rate_other)
    row("gateway-sim, 8 clients: p99 latency", "us", p99, "rpcgen server",
        p99_other, target="<= 1.0",
        met=statistics.median(p99) <= statistics.median(p99_other))


def bench_window():
    home = os.path.join(WORK, "home")
    os.makedirs(home)
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", HOME=home,
               XDG_STATE_HOME=os.path.join(home, "state"),
               XDG_RUNTIME_DIR=home)
    shots = os.path.join(WORK, "shots")
    os.makedirs(shots)
    # The floors: an empty window, and one with a line of text, which
    # finds, loads and draws a font as every window with words does.
    floors = [[prog("bench", "bare_window"), "--render",
               os.path.join(shots, "bare.png")],
              [prog("bench", "text_window"), "--render",
               os.path.join(shots, "text.png")]]
    bare, text, ours = hyperfine(
        [" ".join(cmd) for cmd in floors] +
        ["%s --render %s/window.png" % (prog("window", "gateway-update"), shots)],
        N_WINDOWS, warmup=2, env=env)
    ours_m = statistics.median(ours)
    row("window: bare Qt window to a PNG", "us", bare)
    row("window: one label in the window's font to a PNG", "us", text)
    row("window: gateway-update to a PNG", "us", ours, "one label", text,
        target="<= 1.2", met=ours_m <= 1.2 * statistics.median(text))
    row("window: gateway-update to a PNG, against the bare window", "us", ours,
        "bare window", bare)
    # Peak memory: the floors', and the utility's over a whole update
    # walked through its window by the operator script, in turns.
    images = os.path.join(WORK, "walk")
    os.makedirs(images)
    run([prog("tools", "gateway-mkimage"), images])

    def peak(cmd, cwd=None):
        out = os.path.join(WORK, "peak")
        run(ns(PC, ["/usr/bin/time", "-f", "%M", "-o", out] + cmd, CLIENT_CPU),
            env=env, cwd=cwd, timeout=300)
        return float(open(out).read().split()[-1])

    bare_kib, text_kib, walk_kib = [], [], []
    for _ in range(N_WALKS):
        bare_kib.append(peak(floors[0]))
        text_kib.append(peak(floors[1]))
        unit = start_unit()
        walk_kib.append(peak([prog("tests", "lan", "update-walk"), "--address",
                              UNIT_ADDR], cwd=images))
        stop(unit)
    walk_m = statistics.median(walk_kib)
    row("window: bare window, peak memory", "KiB", bare_kib)
    row("window: one label in the window's font, peak memory", "KiB", text_kib)
    row("window: whole update, peak memory", "KiB", walk_kib, "one label",
        text_kib, target="<= 1.25",
        met=walk_m <= 1.25 * statistics.median(text_kib),
        note="%.2f x the bare window's" % (walk_m / statistics.median(bare_kib)))


def timed_events(cmd, env, cwd):
    """Runs a --json program: its wall time in seconds and each event line
    with the seconds since the start at which it arrived."""
    events = []
    with open(os.path.join(WORK, "update.err"), "w") as err:
        start_s = time.monotonic()
        p = subprocess.Popen(cmd, env=env, cwd=cwd, stdout=subprocess.PIPE,
                             stderr=err, text=True)
        started.append(p)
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


def bench_update():
    images = os.path.join(WORK, "release")
    os.makedirs(images)
    run([prog("tools", "gateway-mkimage"), images])
    wall, own, counted = [], [], set()
    for i in range(N_UPDATES):
        # A new unit and an empty update record each time.
        state = os.path.join(WORK, "update%d.state" % i)
        unit = start_unit(["--lock", "0", "--state-file", state], "update%d" % i)
        home = os.path.join(WORK, "update-home%d" % i)
        os.makedirs(home)
        env = dict(os.environ, HOME=home,
                   XDG_STATE_HOME=os.path.join(home, "state"))
        took, events = timed_events(
            ns(PC, [prog("console", "gateway-update-cli"), "update", UNIT_ADDR,
                    "--yes", "--web-pages", "no", "--reboot-wait", "30",
                    "--json"], CLIENT_CPU), env=env, cwd=images)
        stop(unit)
        result = events[-1][1] if events else {}
        if result.get("event") != "result" or result.get("exit_code") != 0:
            raise RuntimeError("the update did not end verified: %s" % result)
        if i == 0:
            print_timeline(events)
        n = reboots(state)
        counted.add(n)
        wall.append(took * 1000)
        own.append((took - n * UNIT_REBOOT_S - UPDATE_PAUSES_S) * 1000)
    own_m = statistics.median(own) / 1000
    print("bench: update: wall %.3f s, the program's own %.3f s (medians; "
          "reboots %s x %.1f s and pauses %.1f s taken off)" %
          (statistics.median(wall) / 1000, own_m,
           "/".join(map(str, sorted(counted))), UNIT_REBOOT_S, UPDATE_PAUSES_S),
          file=sys.stderr)
    row("update: gateway-update-cli update, wall", "ms", wall,
        note="%s reboots of %.1f s, pauses %.1f s" %
        ("/".join(map(str, sorted(counted))), UNIT_REBOOT_S, UPDATE_PAUSES_S))
    if TODAY_OWN_S is None:
        row("update: the program's own time (wall - reboots - pauses)", "ms",
            own, note="today's figure not set yet (TODAY_OWN_S)")
    else:
        row("update: the program's own time (wall - reboots - pauses)", "ms",
            own, "today's (%.2f s)" % TODAY_OWN_S, [TODAY_OWN_S * 1000],
            target="<= half of today's", met=own_m <= TODAY_OWN_S / 2)


# --- the report -----------------------------------------------------------

def fmt(v):
    if v is None:
        return "-"
    return "%.0f" % v if abs(v) >= 100 else "%.1f" % v


def report():
    header = ["benchmark", "n", "min", "median", "p90", "unit", "against",
              "ratio", "target", "met"]
    lines = [header]
    for r in rows:
        met = "" if r["met"] is None else ("yes" if r["met"] else "NO")
        lines.append([r["benchmark"], str(r["n"]), fmt(r["min"]), fmt(r["median"]),
                      fmt(r["p90"]), r["unit"], r["reference"],
                      "" if r["ratio"] is None else "%.2f" % r["ratio"],
                      r["target"], met + ("  " + r["note"] if r["note"] else "")])
    widths = [max(len(l[i]) for l in lines) for i in range(len(header) - 1)]
    print("load average (1, 5, 15 min): before the run %s, after it %s" %
          (loads["before"], loads["after"]))
    print("at the start of each section: " + "; ".join(
        "%s %s" % (name, loads[name].split()[0]) for name, _ in SECTIONS
        if name in loads))
    for l in lines:
        print("  ".join(c.ljust(w) if i in (0, 5, 6, 8) else c.rjust(w)
                        for i, (c, w) in enumerate(zip(l, widths))) + "  " + l[-1])
    import csv
    with open(OUT_CSV, "w", newline="") as f:
        w = csv.writer(f)
        # `load`: the 1-minute load average as the row's section began.
        w.writerow(["benchmark", "n", "min", "median", "p90", "unit", "reference",
                    "ratio", "target", "met", "note", "load"])
        for r in rows:
            w.writerow([r["benchmark"], r["n"], r["min"], r["median"], r["p90"],
                        r["unit"], r["reference"], r["ratio"], r["target"],
                        "" if r["met"] is None else int(bool(r["met"])), r["note"],
                        r["load"]])
    chart()


def chart():
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    shown = [r for r in rows if r["ratio"] is not None]
    fig, ax = plt.subplots(figsize=(10, 0.42 * len(shown) + 1.6))
    names = [r["benchmark"] for r in shown][::-1]
    ratios = [r["ratio"] for r in shown][::-1]
    colours = []
    for r in shown[::-1]:
        colours.append("#999999" if r["met"] is None else
                       ("#2a9d4b" if r["met"] else "#d1495b"))
    ax.barh(names, ratios, color=colours)
    ax.axvline(1.0, color="black", linewidth=0.8)
    for y, v in enumerate(ratios):
        ax.text(v, y, " %.2f" % v, va="center", fontsize=8)
    ax.set_xlabel("ratio to the figure measured beside it (1.0: the same)")
    ax.set_title("scripts/bench: green met its target, red missed it, "
                 "grey a peer shown for comparison\nload average before the "
                 "run %s, after it %s" % (loads["before"], loads["after"]),
                 fontsize=10)
    ax.tick_params(axis="y", labelsize=8)
    ax.set_xlim(0, max(ratios + [1.0]) * 1.15)
    fig.tight_layout()
    fig.savefig(OUT_PNG, dpi=110)


def bench_records():
    # A legal record in one-byte fragments, the worst a peer may send, and
    # the same bytes in one fragment, in alternate rounds.
    out = run([prog("bench", "record_bench"), "200000", "15"])
    split = samples(out, "fragments")
    whole = samples(out, "whole")
    row("record reader: 200,000 one-byte fragments", "us", split,
        "the same bytes in one fragment", whole,
        note="grows geometrically; fed 64 KiB a read")


SECTIONS = (("queries", bench_queries), ("links", bench_links),
            ("processes", bench_processes), ("flash", bench_flash),
            ("discovery", bench_discovery), ("load", bench_load),
            ("window", bench_window), ("update", bench_update),
            ("records", bench_records))


def main():
    loads["before"] = load_text()
    print("bench: load before the run: %s" % loads["before"], file=sys.stderr)
    only = os.environ.get("BENCH_ONLY", "").split()
    unknown = set(only) - {name for name, _ in SECTIONS}
    if unknown:
        print("bench: no section %s (BENCH_ONLY takes %s)" %
              (" ".join(sorted(unknown)), " ".join(n for n, _ in SECTIONS)),
              file=sys.stderr)
        shutil.rmtree(WORK, ignore_errors=True)
        return 2
    try:
        settle()
        for name, body in SECTIONS:
            if not only or name in only:
                section(name, body)
    finally:
        for p in started:
            stop(p)
        shutil.rmtree(WORK, ignore_errors=True)
    loads["after"] = load_text()
    print("bench: load after the run: %s" % loads["after"], file=sys.stderr)
    report()
    # A missed target is a finding; a benchmark that could not run is not.
    return 1 if any(r["note"].startswith("FAILED") for r in rows) else 0


if __name__ == "__main__":
    sys.exit(main())
