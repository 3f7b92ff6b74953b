#!/usr/bin/python3
"""pyvisa with pyvisa-py, an independent VXI-11 client, reaches the
instruments behind gateway-sim by their GPIB addresses: queries, serial
poll with a service request, trigger, clear, a lock that keeps a second
session out, and an address where nothing answers."""
import argparse
import sys


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--portmap-port", type=int, default=111)
    args = parser.parse_args()

    if args.portmap_port != 111:
        # pyvisa-py asks the portmapper on a fixed port; point it elsewhere
        # for an unprivileged run on loopback.
        import pyvisa_py.protocols.rpc as rpc
        rpc.PMAP_PORT = args.portmap_port
    import pyvisa
    from pyvisa import constants, errors

    rm = pyvisa.ResourceManager("@py")
    failures = []

    def check(what, got, want):
        if got != want:
            failures.append(f"{what}: {got!r}, not {want!r}")
        else:
            print(f"{what}: {got!r}")

    def session(device):
        s = rm.open_resource(f"TCPIP::{args.host}::{device}::INSTR",
                             open_timeout=5000)
        s.timeout = 3000
        return s

    dmm = session("gpib0,22")
    source = session("gpib0,5,2")
    other = session("gpib0,22")
    try:
        check("*IDN? at 22", dmm.query("*IDN?"), "ACME,DMM-1,123,1.0\n")
        check("*IDN? at 5,2", source.query("*IDN?"), "ACME,SRC-2,77,2.1\n")
        check("MEAS? at 22", dmm.query("MEAS?"), "+1.000000E+00\n")

        # *OPC with its event enabled and ESB enabled requests service: the
        # first serial poll sees RQS, the next one ESB alone.
        dmm.write("*ESE 1;*SRE 32;*OPC")
        check("serial poll after *OPC", dmm.read_stb(), 0x60)
        check("serial poll again", dmm.read_stb(), 0x20)
        dmm.write("*CLS")
        check("serial poll after *CLS", dmm.read_stb(), 0)

        # A device clear drops the response that waits (MAV).
        dmm.write("MEAS?")
        check("serial poll with a response", dmm.read_stb() & 0x10, 0x10)
        dmm.clear()
        check("serial poll after clear", dmm.read_stb() & 0x10, 0)
        dmm.assert_trigger()

        # A lock keeps the second session's write out until it is released.
        # (pyvisa-py reports any failed write as an I/O error; its serial
        # poll passes the unit's error on.)
        dmm.lock_excl()
        try:
            other.write("*CLS")
            failures.append("a write got past another session's lock")
        except errors.VisaIOError:
            print("write under another's lock: refused")
        try:
            other.read_stb()
            failures.append("a serial poll got past another session's lock")
        except errors.VisaIOError as e:
            check("serial poll under another's lock", e.error_code,
                  constants.StatusCode.error_resource_locked)
        dmm.unlock()
        other.write("*CLS")
        print("write after unlock: ok")

        try:
            session("gpib0,7")
            failures.append("a link to an empty address was made")
        except Exception as e:  # pyvisa-py raises a plain Exception here
            check("link to an empty address", "error creating link: 3" in str(e),
                  True)
    finally:
        for s in (dmm, source, other):
            s.close()
        rm.close()
    for f in failures:
        print("FAIL:", f, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
