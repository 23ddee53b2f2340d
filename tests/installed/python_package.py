"""The installed Python package against the installed library, on the
simulated board that the check sets up:  python_package.py PROGRAM.out"""
import array
import sys

import talvec

failures = []


def check(what, ok):
    if not ok:
        failures.append(what)


# The enumerations: the header's values, as classes and module constants.
check("enumerations", (talvec.LPT_PORT_3, talvec.LPT_EPP16, talvec.COM_SPEED_460800,
                       talvec.DSP_VERSION.DSP_VERSION_5, talvec.ComPortNumbers.COM_PORT_8)
      == (0x3BC, 4, 2, 5, 8))
check("getVersion", talvec.getVersion() == 0x04030000)
talvec.setDSP(talvec.DSP_VERSION_0)
started = talvec.StartUp()
check("StartUp is a bool", started is True)
talvec.setLptPort(talvec.LPT_PORT_1, talvec.PrinterPortModes.LPT_EPP)
check("ResetAndRunCOFF", talvec.ResetAndRunCOFF(sys.argv[1], True) is True)
block = talvec.getHPI_BaseAddress()
check("HPI block", block == talvec.GetSymbolValue("_HPI_Block") == 0x2000)
check("missing symbol", talvec.GetSymbolValue("_no_such_symbol") is None)
words = [0x01234567, 0x89ABCDEF, 0xFFFFFFFF]
check("Write from a list", talvec.Write(block, words) is True)
check("Read into a list", talvec.Read(block, 3) == words)
check("Write from an array", talvec.Write(block + 12, array.array("I", [7, 8])) is True)
check("Read what the array wrote", talvec.Read(block + 12, 2) == [7, 8])
check("floats", talvec.WriteFloat(block, [1.5, -2.25]) and talvec.ReadFloat(block, 2) == [1.5, -2.25])
check("a file that is not there", talvec.LoadCOFF("no/such/file.out") is False)

if failures:
    print("python package: failed: " + ", ".join(failures))
    sys.exit(1)
print("python package: enumerations, bool results, list and array buffers")
