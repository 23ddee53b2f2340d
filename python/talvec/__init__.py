"""talvec for Python: the library's sixteen functions through ctypes.

Results that the library gives as bool come back as bool; word buffers are
sequences of integers (a list, or an array.array of 'I') going in, and
lists coming out.  The enumerations are IntEnum classes with the header's
names and values, and each value is also a module constant (talvec.LPT_EPP).

The library is the installed libtalvec.so.4 beside this package's
installation, else whatever the loader finds under that name; load() takes
another path before the first call.
"""

import ctypes
import os

from ._enums import *  # noqa: F401,F403  (the header's enumerations)
from ._enums import __all__ as _enum_names
from ._installed import LIBRARY, LIBDIR_FROM_PACKAGE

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

_lib = None


def _default_path():
    here = os.path.dirname(os.path.abspath(__file__))
    beside = os.path.normpath(os.path.join(here, LIBDIR_FROM_PACKAGE, LIBRARY))
    return beside if os.path.exists(beside) else LIBRARY


def load(path=None):
    """Loads the library (by default the installed one) and returns it."""
    global _lib
    lib = ctypes.CDLL(path or _default_path())
    for name, (result, arguments) in _PROTOTYPES.items():
        function = getattr(lib, "TALVEC_" + name)
        function.restype = result
        function.argtypes = arguments
    _lib = lib
    return lib


def _c():
    return _lib if _lib is not None else load()


def _path(file_name):
    return os.fsencode(file_name)


def getVersion():
    return _c().TALVEC_getVersion()


def setDSP(variant):
    _c().TALVEC_setDSP(int(variant))


def setLptPort(port, mode):
    _c().TALVEC_setLptPort(int(port), int(mode))


def setComPort(port, speed):
    _c().TALVEC_setComPort(int(port), int(speed))


def StartUp():
    return _c().TALVEC_StartUp()


def ResetDsk():
    return _c().TALVEC_ResetDsk()


def ResetAndOpenHPI():
    return _c().TALVEC_ResetAndOpenHPI()


def LoadCOFF(file_name):
    return _c().TALVEC_LoadCOFF(_path(file_name))


def Run():
    return _c().TALVEC_Run()


def ResetAndRunCOFF(file_name, find_hpi_block=True):
    return _c().TALVEC_ResetAndRunCOFF(_path(file_name), bool(find_hpi_block))


def getHPI_BaseAddress():
    return _c().TALVEC_getHPI_BaseAddress()


def GetSymbolValue(name):
    """The symbol's value, or None when the loaded program has no such symbol."""
    value = _u32(0)
    if not _c().TALVEC_GetSymbolValue(name.encode(), ctypes.byref(value)):
        return None
    return value.value


def _buffer(kind, items):
    return (kind * len(items))(*items)


def Write(address, words):
    """Writes 32-bit words (a sequence of integers) at address."""
    buffer = _buffer(_u32, words)
    return _c().TALVEC_Write(address, len(buffer), buffer)


def WriteFloat(address, values):
    buffer = _buffer(ctypes.c_float, values)
    return _c().TALVEC_WriteFloat(address, len(buffer), buffer)


def Read(address, count):
    """count 32-bit words from address as a list, or None when the read fails."""
    buffer = (_u32 * count)()
    return list(buffer) if _c().TALVEC_Read(address, count, buffer) else None


def ReadFloat(address, count):
    buffer = (ctypes.c_float * count)()
    return list(buffer) if _c().TALVEC_ReadFloat(address, count, buffer) else None
