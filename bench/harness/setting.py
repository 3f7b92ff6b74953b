"""The run's setting: the build, the namespaces and the CPUs, from run.py's
arguments and scripts/bench's environment."""
import os
import tempfile


class Setting:
    def __init__(self, argv, environ):
        self.build = os.path.abspath(argv[1]) if len(argv) > 1 else "build-bench"
        self.out_csv = argv[2] if len(argv) > 2 else "bench.csv"
        self.out_png = argv[3] if len(argv) > 3 else "bench.png"
        self.source = os.path.dirname(os.path.dirname(
            os.path.dirname(os.path.abspath(__file__))))
        self.pc = environ["BENCH_PC_NS"]
        self.unit_ns = environ["BENCH_UNIT_NS"]
        self.unit_addr = environ.get("BENCH_UNIT_ADDR", "192.168.0.254")
        self.lan_prefix = environ.get("BENCH_LAN_PREFIX", "b%d" % os.getpid())
        self.settle_seconds = float(environ.get("BENCH_SETTLE_SECONDS", "180"))
        self.only = environ.get("BENCH_ONLY", "").split()
        two_cpus = (os.cpu_count() or 1) >= 2
        # Clients run on CPU 0 in the PC, servers on CPU 1 in the unit.
        self.client_cpu, self.server_cpu = ("0", "1") if two_cpus else ("0", "0")
        self.work = tempfile.mkdtemp(prefix="gw-bench-")
        os.chmod(self.work, 0o755)

    def prog(self, *parts):
        return os.path.join(self.build, *parts)

    def bench_file(self, name):
        return os.path.join(self.source, "bench", name)
