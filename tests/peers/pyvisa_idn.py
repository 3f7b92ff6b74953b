#!/usr/bin/python3
"""An independent VXI-11 client, pyvisa with pyvisa-py, links to gateway-sim,
writes "DIAG:IDN?" and checks the reply: whole, and read in small pieces."""
import argparse
import re
import sys

IDENTITY = re.compile(
    r"Kelvra Electronics, 5246,(?P<serial>[^,]*),"
    r"Rev (?P<revision>\S+) Ver \d\d\.\d\d\.\d\d\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--portmap-port", type=int, default=111)
    parser.add_argument("--serial", required=True)
    args = parser.parse_args()

    if args.portmap_port != 111:
        # pyvisa-py asks the portmapper on a fixed port; point it elsewhere
        # for an unprivileged run on loopback.
        import pyvisa_py.protocols.rpc as rpc
        rpc.PMAP_PORT = args.portmap_port
    import pyvisa

    rm = pyvisa.ResourceManager("@py")
    inst = rm.open_resource(f"TCPIP::{args.host}::inst0::INSTR",
                            open_timeout=5000)
    inst.timeout = 5000
    failures = []
    try:
        for chunk in (20 * 1024, 8):
            # chunk 8: the unit hands the reply out in pieces (REQCNT) until
            # the last one, which carries END.
            inst.chunk_size = chunk
            inst.write_raw(b"DIAG:IDN?\n")
            reply = inst.read_raw().decode("latin-1")
            match = IDENTITY.fullmatch(reply)
            if not match:
                failures.append(f"chunk {chunk}: reply {reply!r} not of the form")
            elif match["serial"] != " " + args.serial:
                failures.append(f"chunk {chunk}: serial field {match['serial']!r}")
            else:
                print(f"chunk {chunk}: {reply!r}")
    finally:
        inst.close()
        rm.close()
    for f in failures:
        print("FAIL:", f, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
