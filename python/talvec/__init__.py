"""talvec for Python: the library's sixteen functions through ctypes.

Results that the library gives as bool come back as bool; word buffers are
sequences of integers (a list, or an array.array of 'I') going in, and
lists coming out.  The enumerations are IntEnum classes with the header's
names and values, and each value is also a module constant (talvec.LPT_EPP).

Every argument is checked before the library sees it: DSP addresses are
whole 32-bit words (0 to 2**32 - 4, multiples of 4) and a transfer must not
run past the top of the address space; words are 0 to 2**32 - 1; variants,
ports, modes and speeds are values of their enumeration.  A wrong type
raises TypeError, a value out of range ValueError.

The library is the one named by the environment variable TALVEC_LIBRARY,
else the installed libtalvec.so.4 beside this package's installation, else
whatever the loader finds under that name; load() takes another path before
the first call.
"""

import ctypes
import numbers
import operator
import os

from ._enums import *  # noqa: F401,F403  (the header's enumerations)
from ._enums import __all__ as _enum_names
from ._enums import ComPortNumbers, ComSpeeds, DSP_VERSION, PrinterPortModes, PrinterPortNumbers
from ._installed import LIBDIR_FROM_PACKAGE, LIBRARY, VERSION

__version__ = VERSION

__all__ = list(_enum_names) + [
    "load", "getVersion", "setDSP", "setLptPort", "setComPort", "StartUp", "ResetDsk",
    "ResetAndOpenHPI", "LoadCOFF", "Run", "ResetAndRunCOFF", "getHPI_BaseAddress",
    "GetSymbolValue", "Write", "WriteFloat", "Read", "ReadFloat",
]

_u32 = ctypes.c_uint32
_i32 = ctypes.c_int32
_bool = ctypes.c_bool
_str = ctypes.c_char_p

# name: (result, argument types), as the C view of the header declares them.
_PROTOTYPES = {
    "getVersion": (_u32, []),
    "setDSP": (None, [_i32]),
    "setLptPort": (None, [_i32, _i32]),
    "setComPort": (None, [_i32, _i32]),
    "StartUp": (_bool, []),
    "ResetDsk": (_i32, []),
    "ResetAndOpenHPI": (_bool, []),
    "LoadCOFF": (_bool, [_str]),
    "Run": (_bool, []),
    "ResetAndRunCOFF": (_bool, [_str, _bool]),
    "getHPI_BaseAddress": (_u32, []),
    "GetSymbolValue": (_bool, [_str, ctypes.POINTER(_u32)]),
    "Write": (_bool, [_u32, _u32, ctypes.POINTER(_u32)]),
    "WriteFloat": (_bool, [_u32, _u32, ctypes.POINTER(ctypes.c_float)]),
    "Read": (_bool, [_u32, _u32, ctypes.POINTER(_u32)]),
    "ReadFloat": (_bool, [_u32, _u32, ctypes.POINTER(ctypes.c_float)]),
}

_WORD_LIMIT = 1 << 32  # one past the largest word and the top of the address space
_WORD_BYTES = 4

_lib = None


def _default_path():
    named = os.environ.get("TALVEC_LIBRARY")
    if named:
        return named
    if LIBDIR_FROM_PACKAGE is not None:
        here = os.path.dirname(os.path.abspath(__file__))
        beside = os.path.normpath(os.path.join(here, LIBDIR_FROM_PACKAGE, LIBRARY))
        if os.path.exists(beside):
            return beside
    return LIBRARY


def load(path=None):
    """Loads the library and makes it the one every other function calls.

    path: the shared library's file; by default TALVEC_LIBRARY, else the
    installed libtalvec.so.4 beside the package, else the loader's choice.
    Returns the ctypes.CDLL.  Raises OSError when it cannot be loaded, saying
    which file was tried and how to name another (TALVEC_LIBRARY).
    """
    global _lib
    chosen = path or _default_path()
    try:
        lib = ctypes.CDLL(chosen)
    except OSError as error:
        raise OSError(
            "cannot load the talvec library %s (%s); install it, or name its file "
            "in the environment variable TALVEC_LIBRARY or in talvec.load(path)" % (chosen, error)
        ) from error
    for name, (result, arguments) in _PROTOTYPES.items():
        function = getattr(lib, "TALVEC_" + name)
        function.restype = result
        function.argtypes = arguments
    _lib = lib
    return lib


def _c():
    return _lib if _lib is not None else load()


def _integer(what, value):
    if isinstance(value, bool):
        raise TypeError("%s must be an integer, not bool" % what)
    try:
        return operator.index(value)
    except TypeError:
        raise TypeError("%s must be an integer, not %s" % (what, type(value).__name__)) from None


def _member(enumeration, what, value):
    number = _integer(what, value)
    try:
        return enumeration(number).value
    except ValueError:
        allowed = ", ".join("%s (%d)" % (m.name, m.value) for m in enumeration)
        raise ValueError("%s %r is not one of %s" % (what, value, allowed)) from None


_LPT_ECR = 0x402  # the extended control register, the highest of a port's registers


def _port_base(value):
    """A parallel port's base that a port driver can reach."""
    number = _integer("port", value)
    if number <= 0 or number % 4 != 0 or number + _LPT_ECR > 0xFFFF:
        raise ValueError("port %r is not a parallel port's base: a multiple of 4 from 0x4 to 0x%X"
                         % (value, (0xFFFF - _LPT_ECR) & ~3))
    return number


def _range(address, count):
    """The checked address and word count of a transfer."""
    address = _integer("address", address)
    count = _integer("count", count)
    if not 0 <= address <= _WORD_LIMIT - _WORD_BYTES:
        raise ValueError("address 0x%X is outside 0 to 0xFFFFFFFC" % address if address >= 0
                         else "address %d is negative" % address)
    if address % _WORD_BYTES:
        raise ValueError("address 0x%X is not a whole word (a multiple of 4)" % address)
    if count < 0:
        raise ValueError("count %d is negative" % count)
    if address + count * _WORD_BYTES > _WORD_LIMIT:
        raise ValueError("%d words from 0x%08X run past the top of the address space"
                         % (count, address))
    return address, count


def _items(what, items):
    if isinstance(items, (str, bytes, bytearray, memoryview)):
        raise TypeError("%s must be a sequence of numbers, not %s (one element is one word)"
                        % (what, type(items).__name__))
    try:
        return list(items)
    except TypeError:
        raise TypeError("%s must be a sequence of numbers, not %s"
                        % (what, type(items).__name__)) from None


def _words(words):
    checked = []
    for i, word in enumerate(_items("words", words)):
        word = _integer("words[%d]" % i, word)
        if not 0 <= word < _WORD_LIMIT:
            raise ValueError("words[%d] = %d is outside 0 to 0xFFFFFFFF" % (i, word))
        checked.append(word)
    return checked


def _floats(values):
    checked = []
    for i, value in enumerate(_items("values", values)):
        if isinstance(value, bool) or not isinstance(value, numbers.Real):
            raise TypeError("values[%d] must be a number, not %s" % (i, type(value).__name__))
        checked.append(float(value))
    return checked


def _text(what, value, encode):
    if value is None:
        raise TypeError("%s must be given, not None" % what)
    encoded = encode(value)
    if b"\0" in encoded:
        raise ValueError("%s %r holds a NUL character" % (what, value))
    return encoded


def _path(file_name):
    if not isinstance(file_name, (str, bytes, os.PathLike)):
        raise TypeError("file_name must be a str, bytes or path, not %s"
                        % type(file_name).__name__)
    return _text("file_name", file_name, os.fsencode)


def _name(name):
    if name is not None and not isinstance(name, str):
        raise TypeError("name must be a str, not %s" % type(name).__name__)
    return _text("name", name, str.encode)


def getVersion():
    """Returns the library's interface version as an int (0x04030000)."""
    return _c().TALVEC_getVersion()


def setDSP(variant):
    """Records the board variant for every later call.

    variant: a DSP_VERSION, 0 to 5 (0 and 1 the parallel HPI link; 2 and 4
    the packet link on the parallel port, 3 and 5 on a serial port).
    Returns None.
    """
    _c().TALVEC_setDSP(_member(DSP_VERSION, "variant", variant))


def setLptPort(port, mode):
    """Records the parallel port and programs it for the transfer mode.

    port: the port's I/O base, a PrinterPortNumbers (LPT_PORT_1 0x378,
    LPT_PORT_2 0x278, LPT_PORT_3 0x3BC) or a PCI or PCIe card's base
    (0x3010, say): a multiple of 4 whose registers, up to the ECR at base +
    0x402, lie in the 16-bit I/O space.  mode: a PrinterPortModes (LPT_SPP
    ... LPT_EPP16).  Call it after setDSP and StartUp.  Returns None.
    """
    port = _port_base(port)
    mode = _member(PrinterPortModes, "mode", mode)
    _c().TALVEC_setLptPort(port, mode)


def setComPort(port, speed):
    """Records the serial port and its speed.

    port: a ComPortNumbers, n for the device "COMn:" (1 to 8).  speed: a
    ComSpeeds (COM_SPEED_115200, COM_SPEED_921600, COM_SPEED_460800).
    Returns None.
    """
    port = _member(ComPortNumbers, "port", port)
    speed = _member(ComSpeeds, "speed", speed)
    _c().TALVEC_setComPort(port, speed)


def StartUp():
    """Binds port access (the port driver library); call it before anything
    that touches a port.  Returns True when bound."""
    return _c().TALVEC_StartUp()


def ResetDsk():
    """Opens the link to the board with its error boxes suppressed.
    Returns 1 on success, 0 on failure."""
    return _c().TALVEC_ResetDsk()


def ResetAndOpenHPI():
    """Opens the link, resets the DSP, opens the HPI and sets up the memory
    interface.  Returns True on success."""
    return _c().TALVEC_ResetAndOpenHPI()


def LoadCOFF(file_name):
    """Loads a COFF executable into DSP memory and records its symbols;
    does not start the DSP.

    file_name: str, bytes or os.PathLike.  Returns True on success.
    """
    return _c().TALVEC_LoadCOFF(_path(file_name))


def Run():
    """Starts the DSP at the loaded program's entry.  Returns True on
    success."""
    return _c().TALVEC_Run()


def ResetAndRunCOFF(file_name, find_hpi_block=True):
    """Resets the board, loads a COFF executable and starts it.

    file_name: str, bytes or os.PathLike.  find_hpi_block: look for the
    program's HPI block (_HPI_Block or HPI_Link) and fail without one; pass
    False for programs that have none.  Returns True on success.
    """
    return _c().TALVEC_ResetAndRunCOFF(_path(file_name), bool(find_hpi_block))


def getHPI_BaseAddress():
    """Returns the running program's HPI block address as an int, 0 until
    ResetAndRunCOFF has found one."""
    return _c().TALVEC_getHPI_BaseAddress()


def GetSymbolValue(name):
    """Looks a symbol of the loaded program up.

    name: str, the symbol as the file spells it (C names start with '_').
    Returns its value as an int, or None when the program has no such
    symbol.
    """
    encoded = _name(name)
    value = _u32(0)
    if not _c().TALVEC_GetSymbolValue(encoded, ctypes.byref(value)):
        return None
    return value.value


def Write(address, words):
    """Writes 32-bit words into DSP memory.

    address: the first word's address.  words: a sequence of integers 0 to
    2**32 - 1 (a list, or an array.array); bytes and str are refused, as
    their elements are not words.  Returns True on success.
    """
    words = _words(words)
    address, count = _range(address, len(words))
    buffer = (_u32 * count)(*words)
    return _c().TALVEC_Write(address, count, buffer)


def WriteFloat(address, values):
    """Writes numbers into DSP memory as 32-bit IEEE floats.

    address: the first word's address.  values: a sequence of real numbers.
    Returns True on success.
    """
    values = _floats(values)
    address, count = _range(address, len(values))
    buffer = (ctypes.c_float * count)(*values)
    return _c().TALVEC_WriteFloat(address, count, buffer)


def Read(address, count):
    """Reads 32-bit words from DSP memory.

    address: the first word's address.  count: how many words.  Returns
    them as a list of ints, or None when the read fails.
    """
    address, count = _range(address, count)
    buffer = (_u32 * count)()
    return list(buffer) if _c().TALVEC_Read(address, count, buffer) else None


def ReadFloat(address, count):
    """Reads 32-bit IEEE floats from DSP memory.

    address: the first word's address.  count: how many words.  Returns
    them as a list of floats, or None when the read fails.
    """
    address, count = _range(address, count)
    buffer = (ctypes.c_float * count)()
    return list(buffer) if _c().TALVEC_ReadFloat(address, count, buffer) else None
