"""Velmara's C ABI (velmara/velmara.h) as ctypes declarations, and where the library is.

Nothing here is public: the rest of the package wraps it in Python types. One process
has one Velmara, and the loader hands out the already loaded library to anyone who asks
for it by its file name, a plug-in included; so this module looks for it in this order:

  1. $VELMARA_LIBRARY, a path, when set;
  2. the library already in the process (loaded by a plug-in, or by the host);
  3. the system's search (the .deb installs it in /usr/lib).

A Plugin loads Velmara so before the plug-in, so that a plug-in that is not beside a
Velmara works too; only when none is found does the plug-in's own run path ($ORIGIN, or
its folder on Windows) bring its neighbour in.
"""

from __future__ import annotations

import ctypes
import os
import sys
import threading
from typing import Any, Callable, List, Optional, Tuple, Type, TypeVar

from ._errors import Status, VelmaraError

ABI_MAJOR = 1  # VELMARA_ABI_MAJOR / VELMARA_ABI_MINOR of the header this package follows
ABI_MINOR = 0

WINDOWS = sys.platform == "win32"
LIBRARY_NAME = "Velmara.dll" if WINDOWS else "libVelmara.so.1"

KEY_VERSION = "version"
KEY_CONFIG = "config"
KEY_BITMAPS = "bitmaps"
KIND_STRING = 1
KIND_BITMAPS = 2

OK = 1

# On Windows x64 __stdcall is the one calling convention; WinDLL says so all the same.
_Loader = ctypes.WinDLL if WINDOWS else ctypes.CDLL  # type: ignore[attr-defined]
_Function = ctypes.WINFUNCTYPE if WINDOWS else ctypes.CFUNCTYPE  # type: ignore[attr-defined]

Handle = ctypes.c_ssize_t  # intptr_t
c_size_p = ctypes.POINTER(ctypes.c_size_t)
c_int32_p = ctypes.POINTER(ctypes.c_int32)
c_uint32_p = ctypes.POINTER(ctypes.c_uint32)
c_void_pp = ctypes.POINTER(ctypes.c_void_p)


class Animation(ctypes.Structure):
    _fields_ = [("size", ctypes.c_uint32), ("reserved0", ctypes.c_uint32),
                ("maxSizeW", ctypes.c_int64), ("maxSizeH", ctypes.c_int64),
                ("repeatOffsetX", ctypes.c_int64), ("repeatOffsetY", ctypes.c_int64),
                ("layer", ctypes.c_int64), ("frameCount", ctypes.c_size_t),
                ("totalDelay", ctypes.c_int64)]


class FrameSpec(ctypes.Structure):
    _fields_ = [("size", ctypes.c_uint32), ("reserved0", ctypes.c_uint32),
                ("frame", ctypes.c_int64),
                ("image", ctypes.c_void_p), ("imageLength", ctypes.c_size_t),
                ("x", ctypes.c_int64), ("y", ctypes.c_int64), ("delay", ctypes.c_int64),
                ("bitmapIndex", ctypes.c_size_t)]


class Bitmap(ctypes.Structure):
    _fields_ = [("size", ctypes.c_uint32), ("width", ctypes.c_uint32),
                ("height", ctypes.c_uint32), ("reserved0", ctypes.c_uint32),
                ("key", ctypes.c_void_p), ("keyLength", ctypes.c_size_t),
                ("rgba", ctypes.c_void_p), ("rgbaSize", ctypes.c_size_t),
                ("png", ctypes.c_void_p), ("pngSize", ctypes.c_size_t)]


_Struct = TypeVar("_Struct", bound=ctypes.Structure)


def sized(struct_type: Type[_Struct]) -> _Struct:
    """A zeroed struct with its size member set, as every struct of the ABI starts."""
    return struct_type(size=ctypes.sizeof(struct_type))


# name, result type, argument types: the functions of velmara.h this package calls.
_FUNCTIONS: List[Tuple[Any, ...]] = [
    ("Velmara_Version", ctypes.c_char_p),
    ("Velmara_GetAbiVersion", ctypes.c_int32, c_uint32_p, c_uint32_p),
    ("Velmara_LastStatus", ctypes.c_int32),
    ("Velmara_LastError", ctypes.c_char_p),
    ("Velmara_StatusText", ctypes.c_char_p, ctypes.c_int32),
    ("Velmara_FreeName", None, ctypes.c_void_p),
    ("Velmara_HandleFree", ctypes.c_int32, Handle),
    ("Velmara_HandleHasObject", ctypes.c_int32, Handle, c_int32_p),
    ("Velmara_LiveHandleCount", ctypes.c_int32, c_size_p),
    ("Velmara_ImageSetEntryCount", ctypes.c_int32, Handle, c_size_p),
    ("Velmara_ImageSetEntry", ctypes.c_int32, Handle, ctypes.c_size_t, c_void_pp, c_size_p, c_int32_p),
    ("Velmara_ImageSetFindEntry", ctypes.c_int32, Handle, ctypes.c_char_p, ctypes.c_size_t,
     c_int32_p, c_size_p),
    ("Velmara_ImageSetString", ctypes.c_int32, Handle, ctypes.c_size_t, c_void_pp, c_size_p),
    ("Velmara_ImageSetBitmapCount", ctypes.c_int32, Handle, ctypes.c_size_t, c_size_p),
    ("Velmara_ImageSetBitmap", ctypes.c_int32, Handle, ctypes.c_size_t, ctypes.c_size_t,
     ctypes.POINTER(Bitmap)),
    ("Velmara_ImageSetFindBitmap", ctypes.c_int32, Handle, ctypes.c_size_t, ctypes.c_char_p,
     ctypes.c_size_t, c_int32_p, c_size_p),
    ("Velmara_ImageSetAnimation", ctypes.c_int32, Handle, ctypes.POINTER(Animation)),
    ("Velmara_ImageSetFrame", ctypes.c_int32, Handle, ctypes.c_size_t, ctypes.POINTER(FrameSpec)),
]

# The plug-in exports of quillora/plugin_abi.h.
GetNameFn = _Function(ctypes.c_void_p)
GetImagesFn = _Function(ctypes.c_int32, ctypes.POINTER(Handle))
GET_NAME = "GetName"
GET_IMAGES = "GetImages"


class Library:
    """The loaded Velmara with its functions declared."""

    def __init__(self, library: Any, path: str) -> None:
        self.path = path
        for name, restype, *argtypes in _FUNCTIONS:
            function = getattr(library, name)
            function.restype = restype
            function.argtypes = argtypes
            setattr(self, name, function)

    # The functions are set from _FUNCTIONS at run time; to a type checker every other
    # attribute is a function too.
    def __getattr__(self, name: str) -> Callable[..., Any]:
        raise AttributeError(name)


def _text(raw: Optional[bytes]) -> str:
    return (raw or b"").decode("utf-8", errors="replace")


def _already_loaded() -> Optional[Any]:
    """Velmara when the process has it already, without loading anything."""
    if WINDOWS:
        kernel32 = ctypes.WinDLL("kernel32", use_last_error=True)  # type: ignore[attr-defined]
        kernel32.GetModuleHandleW.restype = ctypes.c_void_p
        kernel32.GetModuleHandleW.argtypes = [ctypes.c_wchar_p]
        if not kernel32.GetModuleHandleW(LIBRARY_NAME):
            return None
        return _Loader(LIBRARY_NAME)
    rtld_noload = getattr(os, "RTLD_NOLOAD", 4)
    try:
        return _Loader(LIBRARY_NAME, mode=os.RTLD_NOW | rtld_noload)
    except OSError:
        return None


_lock = threading.RLock()
_library: Optional[Library] = None


def library() -> Library:
    """Velmara, loaded once (see the module text) and checked for a compatible ABI."""
    velmara = _find(required=True)
    assert velmara is not None
    return velmara


def library_if_found() -> Optional[Library]:
    """Velmara as library() finds it, or None when it is neither in the process nor found
    by the system's search (a plug-in's run path may still bring it in). A VELMARA_LIBRARY
    that cannot be loaded, or a Velmara of another ABI, raises all the same."""
    return _find(required=False)


def _find(required: bool) -> Optional[Library]:
    global _library
    with _lock:
        if _library is not None:
            return _library
        path = os.environ.get("VELMARA_LIBRARY")
        if path:
            try:
                loaded = _Loader(path)  # an explicit choice: its failure is the answer
            except OSError as error:
                raise OSError(f"VELMARA_LIBRARY={path}: {error}") from None
        else:
            path = LIBRARY_NAME
            loaded = _already_loaded()
            if loaded is None:
                try:
                    loaded = _Loader(LIBRARY_NAME)
                except OSError as error:
                    if not required:
                        return None
                    raise OSError(f"Velmara ({LIBRARY_NAME}) is not loaded and the system's search does "
                                  f"not find it ({error}); load a plug-in first, which brings it in, or "
                                  f"set VELMARA_LIBRARY to its path") from None
        velmara = Library(loaded, path)
        major, minor = ctypes.c_uint32(), ctypes.c_uint32()
        if velmara.Velmara_GetAbiVersion(ctypes.byref(major), ctypes.byref(minor)) != OK:
            raise OSError(f"{path}: Velmara_GetAbiVersion failed")
        if major.value != ABI_MAJOR or minor.value < ABI_MINOR:
            raise VelmaraError("Velmara_GetAbiVersion", Status.INCOMPATIBLE_VERSION,
                               _text(velmara.Velmara_StatusText(Status.INCOMPATIBLE_VERSION)),
                               f"this package needs Velmara ABI {ABI_MAJOR}.{ABI_MINOR} "
                               f"(the same major, at least that minor), {path} has "
                               f"{major.value}.{minor.value}")
        _library = velmara
        return velmara


def last_error(velmara: Library, call: str) -> VelmaraError:
    """The calling thread's last Velmara failure as an exception naming call."""
    status = velmara.Velmara_LastStatus()
    return VelmaraError(call, status, _text(velmara.Velmara_StatusText(status)),
                        _text(velmara.Velmara_LastError()))


def check(velmara: Library, call: str, result: int) -> None:
    """Raises the calling thread's last Velmara failure when result is not success."""
    if result != OK:
        raise last_error(velmara, call)
