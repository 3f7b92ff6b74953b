"""The one way the benchmarks start the simulated unit (gateway-sim), in
the unit's namespace or in one of a LAN's, with or without a GPIB bus, and
the release files gateway-mkimage makes for it."""
import os

from harness.processes import ns, run, wait_for

CORE_PORT, CONFIG_PORT = 5011, 5012
# Seconds a reboot keeps the unit away.
REBOOT_SECONDS = 0.3
# The bus of the session benchmarks: instrument I at gpib0,1+I/10,I%10
# answering "BENCH,DEV-I,I,1.0" (bench/session_bench.cpp expects it), a
# silent one at gpib0,30.
BUS_INSTRUMENTS = 256
SILENT_ADDRESS = 30


def start_unit(bench, extra=(), tag="unit", namespace=None, address=None,
               fixed_ports=True, pin=True):
    """gateway-sim with its portmapper on 111, waited for by its ready file.
    By default in the unit's namespace at its address, on the servers' CPU,
    its core and configuration ports fixed."""
    namespace = namespace or bench.setting.unit_ns
    address = address or bench.setting.unit_addr
    ready = os.path.join(bench.setting.work, tag + ".ready")
    if os.path.exists(ready):
        os.unlink(ready)
    cmd = [bench.setting.prog("sim", "gateway-sim"), "--address", address,
           "--portmap-port", "111", "--ready-file", ready]
    if fixed_ports:
        cmd += ["--core-port", str(CORE_PORT), "--config-port",
                str(CONFIG_PORT), "--reboot-seconds", str(REBOOT_SECONDS)]
    p = bench.procs.start(
        ns(namespace, cmd + list(extra),
           bench.setting.server_cpu if pin else None), tag + ".log")
    wait_for(lambda: os.path.exists(ready) or p.poll() is not None,
             "gateway-sim " + tag)
    if p.poll() is not None:
        raise RuntimeError("gateway-sim ended: see %s.log" % tag)
    return p


def bus_options(bench):
    """gateway-sim's options for the session benchmarks' bus."""
    path = os.path.join(bench.setting.work, "bus.txt")
    with open(path, "w") as f:
        for i in range(BUS_INSTRUMENTS):
            f.write("%d,%d=BENCH,DEV-%d,%d,1.0\n" % (1 + i // 10, i % 10, i, i))
        f.write("%d=BENCH,SILENT,0,1.0;silent\n" % SILENT_ADDRESS)
    # A link to each instrument, and room for the silent one's and the
    # interface's beside them.
    return ["--bus-file", path, "--max-links", str(BUS_INSTRUMENTS + 16)]


def release_files(bench, name, big=None):
    """A new folder of the release's files by gateway-mkimage, and with
    `big`, a valid 4 MiB image of area 101 under that name."""
    folder = os.path.join(bench.setting.work, name)
    os.makedirs(folder)
    run([bench.setting.prog("tools", "gateway-mkimage"), folder] +
        (["--big", big] if big else []))
    return folder
