#!/usr/bin/python3
"""pyvisa with pyvisa-py reads *IDN? from a GPIB instrument behind
gateway-sim, through TCPIP::HOST::gpib0,N::INSTR."""
import argparse
import sys


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--portmap-port", type=int, default=111)
    parser.add_argument("--address", type=int, required=True)
    args = parser.parse_args()

    if args.portmap_port != 111:
        import pyvisa_py.protocols.rpc as rpc
        rpc.PMAP_PORT = args.portmap_port
    import pyvisa

    rm = pyvisa.ResourceManager("@py")
    resource = f"TCPIP::{args.host}::gpib0,{args.address}::INSTR"
    inst = rm.open_resource(resource, open_timeout=5000)
    inst.timeout = 5000
    try:
        inst.write_raw(b"*IDN?\n")
        reply = inst.read_raw().decode("latin-1")
    finally:
        inst.close()
        rm.close()
    print(f"{resource}: {reply!r}")
    if not reply.strip() or not reply.endswith("\n"):
        print("FAIL: no identity line", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
