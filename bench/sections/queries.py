"""A query: the library's write + read and vxi11_query against the raw TCP
floors of the same bytes, liblxi and pyvisa-py."""
import os
import statistics
import struct

from harness.processes import ns, port_open, run, samples, wait_for
from harness.unit import start_unit

NAME = "queries"
N_QUERIES = 2000
BLOCKS = 10  # turns
RAW_PORT, RAW_ONE_PORT = 6000, 6003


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
        prog_no = struct.unpack(">I", body[12:16])[0]
        proc = struct.unpack(">I", body[20:24])[0]
        if prog_no == 0x0607AF and proc in (11, 12) and proc not in found:
            found[proc] = (os.path.join(capture, f),
                           os.path.join(capture, files[i + 1]))
    if 11 not in found or 12 not in found:
        raise RuntimeError("no write and read captured")
    return found[11], found[12]


def run_section(b):
    s = b.setting
    capture = os.path.join(s.work, "capture")
    os.makedirs(capture)
    unit = start_unit(b, ["--capture-dir", capture], "capture")
    run(ns(s.pc, [s.prog("bench", "library_bench"), "query", s.unit_addr, "1"]))
    b.procs.stop(unit)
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
    unit = start_unit(b)
    block = N_QUERIES // BLOCKS

    def raw_floor(port, replies, calls):
        raw = b.procs.start(ns(s.unit_ns, [s.prog("bench", "raw_tcp"), "serve",
                                           str(port)] + replies, s.server_cpu),
                            "raw%d.log" % port)
        wait_for(lambda: port_open(s.pc, s.unit_addr, port), "raw_tcp serve")
        try:
            return samples(b.in_pc([s.prog("bench", "raw_tcp"), "exchange",
                                    s.unit_addr, str(port), str(block)] + calls),
                           "raw_exchanges")
        finally:
            b.procs.stop(raw)

    floor, floor_one, two, one, lxi, pyvisa = [], [], [], [], [], []
    for _ in range(BLOCKS):
        floor += raw_floor(RAW_PORT, [write_reply, read_reply],
                           [write_call, read_call])
        floor_one += raw_floor(RAW_ONE_PORT, [one_reply], [one_call])
        ours = b.in_pc([s.prog("bench", "library_bench"), "query", s.unit_addr,
                        str(block)])
        two += samples(ours, "two_calls")
        one += samples(ours, "query")
        lxi += samples(b.in_pc([s.prog("bench", "lxi_bench"), "query",
                                s.unit_addr, str(block)]), "lxi_two_calls")
        pyvisa += samples(b.in_pc(["/usr/bin/python3",
                                   s.bench_file("pyvisa_bench.py"), "query",
                                   s.unit_addr, str(block)]),
                          "pyvisa_two_calls")
    b.procs.stop(unit)
    floor_m = statistics.median(floor)
    two_m, one_m = statistics.median(two), statistics.median(one)
    b.row("query: raw TCP floor, two exchanges", "us", floor)
    b.row("query: raw TCP floor, one exchange of the same bytes", "us",
          floor_one)
    b.row("query: write + read (two calls)", "us", two, "raw TCP floor", floor,
          target="<= 1.10, below liblxi and pyvisa-py",
          met=two_m <= 1.10 * floor_m and two_m < statistics.median(lxi)
          and two_m < statistics.median(pyvisa))
    b.row("query: vxi11_query (back to back)", "us", one, "raw TCP floor",
          floor, target="<= 0.75", met=one_m <= 0.75 * floor_m)
    b.row("query: vxi11_query, against one exchange", "us", one,
          "raw TCP floor, one exchange", floor_one, target="<= 1.10",
          met=one_m <= 1.10 * statistics.median(floor_one))
    b.row("query: liblxi send + receive", "us", lxi, "raw TCP floor", floor)
    b.row("query: pyvisa-py write + read", "us", pyvisa, "raw TCP floor", floor)
