"""The talvec package against the library on the simulated board:

    test_package.py PROGRAM.out

PROGRAM.out idles and defines _HPI_Block.  The board is the port-driver
stand-in named by TALVEC_PORT_DRIVER; the test gives the parallel link a
device of its own (a pseudo-terminal's slave in a private device folder).
"""
import array
import os
import pty
import shutil
import sys
import tempfile
import unittest

import talvec

PROGRAM = None


def setUpModule():
    global _devices, _master, _slave
    _master, _slave = pty.openpty()
    _devices = tempfile.mkdtemp(prefix="talvec-test-")
    os.symlink(os.ttyname(_slave), os.path.join(_devices, "lpt1"))
    os.environ["TALVEC_DEVICE_DIR"] = _devices


def tearDownModule():
    shutil.rmtree(_devices)
    os.close(_slave)
    os.close(_master)


class Loading(unittest.TestCase):
    def test_a_missing_library_names_the_file_and_the_variable(self):
        missing = os.path.join(tempfile.gettempdir(), "no-such-dir", "libtalvec.so.4")
        with self.assertRaises(OSError) as raised:
            talvec.load(missing)
        message = str(raised.exception)
        self.assertIn(missing, message)
        self.assertIn("TALVEC_LIBRARY", message)


class Constants(unittest.TestCase):
    def test_enumerations_and_version(self):
        self.assertEqual((talvec.LPT_PORT_3, talvec.LPT_EPP16, talvec.COM_SPEED_460800,
                          talvec.DSP_VERSION.DSP_VERSION_5, talvec.ComPortNumbers.COM_PORT_8),
                         (0x3BC, 4, 2, 5, 8))
        self.assertEqual(talvec.getVersion(), 0x04030000)
        self.assertEqual(talvec.__version__, "%d.%d.0" % (talvec.getVersion() >> 24,
                                                           talvec.getVersion() >> 16 & 0xFF))

    def test_every_function_has_a_docstring(self):
        missing = [name for name in talvec.__all__
                   if callable(getattr(talvec, name)) and not isinstance(getattr(talvec, name), type)
                   and not (getattr(talvec, name).__doc__ or "").strip()]
        self.assertEqual(missing, [])


class Arguments(unittest.TestCase):
    """Refused before the library sees them: nothing is read or written."""

    def test_bad_values(self):
        cases = [
            (talvec.Read, (0x100000000, 1)), (talvec.Read, (-4, 1)),
            (talvec.Read, (0x80000001, 1)), (talvec.Read, (0x80000002, 1)),
            (talvec.Read, (0xFFFFFFFC, 2)), (talvec.Read, (0, -1)),
            (talvec.ReadFloat, (0x100000000, 1)), (talvec.WriteFloat, (3, [1.0])),
            (talvec.Write, (0x2000, [2 ** 32])), (talvec.Write, (0x2000, [-1])),
            (talvec.Write, (0x2000, [1, 2 ** 40])), (talvec.Write, (0xFFFFFFFC, [1, 2])),
            (talvec.setDSP, (7,)), (talvec.setDSP, (-1,)),
            (talvec.setLptPort, (0x379, talvec.LPT_EPP)), (talvec.setLptPort, (talvec.LPT_PORT_1, 5)),
            (talvec.setLptPort, (0, talvec.LPT_SPP)), (talvec.setLptPort, (0xFC00, talvec.LPT_SPP)),
            (talvec.setComPort, (0, talvec.COM_SPEED_115200)), (talvec.setComPort, (1, 3)),
            (talvec.GetSymbolValue, ("_HPI\0_Block",)), (talvec.LoadCOFF, ("a\0b.out",)),
        ]
        for function, arguments in cases:
            with self.subTest(function=function.__name__, arguments=arguments):
                with self.assertRaises(ValueError) as raised:
                    function(*arguments)
                self.assertTrue(str(raised.exception))

    def test_a_pci_cards_base_is_taken(self):
        talvec.setDSP(talvec.DSP_VERSION_0)
        self.assertIsNone(talvec.setLptPort(0x3010, talvec.LPT_SPP))
        self.assertIsNone(talvec.setLptPort(0xFBFC, talvec.LPT_SPP))

    def test_bad_types(self):
        cases = [
            (talvec.Write, (0x2000, b"\x01\x02\x03\x04")), (talvec.Write, (0x2000, bytearray(4))),
            (talvec.Write, (0x2000, "1234")), (talvec.Write, (0x2000, memoryview(b"abcd"))),
            (talvec.Write, (0x2000, 5)), (talvec.Write, (0x2000, [1.5])),
            (talvec.Write, (8192.0, [1])), (talvec.Read, ("0x2000", 1)),
            (talvec.Read, (0x2000, 1.0)), (talvec.WriteFloat, (0x2000, ["1.5"])),
            (talvec.setDSP, ("0",)), (talvec.setDSP, (None,)),
            (talvec.GetSymbolValue, (None,)), (talvec.GetSymbolValue, (b"_HPI_Block",)),
            (talvec.LoadCOFF, (None,)), (talvec.ResetAndRunCOFF, (None, False)),
        ]
        for function, arguments in cases:
            with self.subTest(function=function.__name__, arguments=arguments):
                with self.assertRaises(TypeError) as raised:
                    function(*arguments)
                self.assertTrue(str(raised.exception))


class OnTheBoard(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        talvec.setDSP(talvec.DSP_VERSION_0)
        cls.started = talvec.StartUp()
        talvec.setLptPort(talvec.LPT_PORT_1, talvec.PrinterPortModes.LPT_EPP)
        cls.running = talvec.ResetAndRunCOFF(PROGRAM, True)
        cls.block = talvec.getHPI_BaseAddress()

    def test_started_and_running(self):
        self.assertIs(self.started, True)
        self.assertIs(self.running, True)
        self.assertNotEqual(self.block, 0)
        self.assertEqual(talvec.GetSymbolValue("_HPI_Block"), self.block)
        self.assertIsNone(talvec.GetSymbolValue("_no_such_symbol"))
        self.assertIs(talvec.LoadCOFF(os.path.join("no", "such", "file.out")), False)

    def test_words_round_trip(self):
        words = [0x01234567, 0x89ABCDEF, 0xFFFFFFFF, 0]
        self.assertIs(talvec.Write(self.block, words), True)
        self.assertEqual(talvec.Read(self.block, 4), words)
        self.assertIs(talvec.Write(self.block + 16, array.array("I", [7, 8])), True)
        self.assertEqual(talvec.Read(self.block + 16, 2), [7, 8])
        self.assertEqual(talvec.Read(self.block, 0), [])

    def test_floats_round_trip(self):
        self.assertIs(talvec.WriteFloat(self.block, [1.5, -2.25, 3]), True)
        self.assertEqual(talvec.ReadFloat(self.block, 3), [1.5, -2.25, 3.0])

    def test_a_refused_write_leaves_memory_alone(self):
        talvec.Write(self.block, [0x5A5A5A5A])
        with self.assertRaises(ValueError):
            talvec.Write(self.block, [1, 2 ** 32])
        with self.assertRaises(TypeError):
            talvec.Write(self.block, b"\x01\x02\x03\x04")
        self.assertEqual(talvec.Read(self.block, 1), [0x5A5A5A5A])


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__.strip().splitlines()[2].strip())
    PROGRAM = sys.argv.pop(1)
    unittest.main(verbosity=1)
