#!/usr/bin/env python3
"""Loads a program on the simulated board through the talvec package and
reads its result.

    example.py PROGRAM.out [SYMBOL [COUNT]]

The board is the installed simulator behind the port-driver stand-in
(libtalvec-portio-sim.so beside the library), variant 0 on LPT1: in EPP
mode.  After the program runs, the example writes four words into its HPI
block and reads them back, then prints COUNT words (default 4) at SYMBOL
(default: the HPI block) as the program left them.
"""

import os
import sys
import tempfile

import talvec


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip().splitlines()[3].strip(), file=sys.stderr)
        return 2
    program = argv[1]
    symbol = argv[2] if len(argv) > 2 else None
    count = int(argv[3], 0) if len(argv) > 3 else 4

    # The simulated board: the stand-in driver, and a device folder whose
    # lpt1 entry (a character device, any will do) the parallel link opens
    # as "LPT1:".
    library = talvec.load()
    libdir = os.path.dirname(os.path.realpath(library._name))
    devices = tempfile.mkdtemp(prefix="talvec-example-")
    os.symlink("/dev/null", os.path.join(devices, "lpt1"))
    os.environ["TALVEC_PORT_DRIVER"] = os.path.join(libdir, "libtalvec-portio-sim.so")
    os.environ["TALVEC_DEVICE_DIR"] = devices

    print("library version 0x%08X" % talvec.getVersion())
    talvec.setDSP(talvec.DSP_VERSION.DSP_VERSION_0)
    if not talvec.StartUp():
        print("no port driver", file=sys.stderr)
        return 1
    talvec.setLptPort(talvec.LPT_PORT_1, talvec.LPT_EPP)
    if not talvec.ResetAndRunCOFF(program, True):
        print("cannot load and run %s" % program, file=sys.stderr)
        return 1
    block = talvec.getHPI_BaseAddress()
    print("%s running, HPI block at 0x%08X" % (program, block))

    words = [0x11111111 * (i + 1) for i in range(4)]
    if not talvec.Write(block, words) or talvec.Read(block, 4) != words:
        print("HPI block round trip failed", file=sys.stderr)
        return 1
    print("HPI block round trip ok")

    address = block if symbol is None else talvec.GetSymbolValue(symbol)
    if address is None:
        print("%s has no symbol %s" % (program, symbol), file=sys.stderr)
        return 1
    result = talvec.Read(address, count)
    if result is None:
        print("cannot read 0x%08X" % address, file=sys.stderr)
        return 1
    print("0x%08X  %s" % (address, " ".join("%08X" % w for w in result)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
