#!/usr/bin/python3
"""The same figures through pyvisa-py, an independent VXI-11 client.

  pyvisa_bench.py query HOST N   N write+read pairs on one link
  pyvisa_bench.py link HOST N    N opens of the resource, each to its reply

Samples as samples.h prints them: "LABEL MICROSECONDS" a line.
"""
import sys
import time

import pyvisa


def main(argv):
    if len(argv) != 4 or argv[1] not in ("query", "link"):
        print(__doc__, file=sys.stderr)
        return 2
    mode, host, n = argv[1], argv[2], int(argv[3])
    manager = pyvisa.ResourceManager("@py")
    resource = f"TCPIP::{host}::INSTR"
    if mode == "query":
        inst = manager.open_resource(resource, read_termination="\n",
                                     write_termination="\n", timeout=3000)
        for _ in range(n):
            start = time.perf_counter()
            inst.write("*IDN?")
            inst.read()
            print(f"pyvisa_two_calls {(time.perf_counter() - start) * 1e6:.1f}")
        inst.close()
    else:
        for _ in range(n):
            start = time.perf_counter()
            inst = manager.open_resource(resource, timeout=3000)
            took = time.perf_counter() - start
            print(f"pyvisa_link {took * 1e6:.1f}")
            inst.close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
