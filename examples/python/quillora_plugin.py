"""Animation plug-ins from Python, through ctypes and Velmara's C ABI.

    from quillora_plugin import Plugin

    with Plugin("/usr/lib/quillora/plugins/Brindleway_16.so") as plugin:
        print(plugin.name, plugin.version, plugin.description.frame_count)
        first = plugin.frames[0]
        print(first.image, first.pixel(150, 150))   # (r, g, b, a)

A Plugin loads the plug-in, calls GetName (freeing its text with Velmara_FreeName) and
GetImages, and holds the image-set handle until close() or the end of the with block.
Everything it hands out is a copy (str, int, bytes), so it stays valid after the handle
is freed. Velmara is the library the plug-in itself brought in: the loader finds an
already loaded library by its file name (libVelmara.so.1, Velmara.dll), so this module
never guesses a path.
"""

import ctypes
import sys
from dataclasses import dataclass

__all__ = ["Plugin", "Description", "Frame", "VelmaraError", "live_handle_count"]

ABI_MAJOR = 1  # VELMARA_ABI_MAJOR / VELMARA_ABI_MINOR of the header this module follows
ABI_MINOR = 0
LIBRARY = "Velmara.dll" if sys.platform == "win32" else "libVelmara.so.1"

KEY_VERSION = b"version"
KEY_CONFIG = b"config"
KEY_BITMAPS = b"bitmaps"
KIND_STRING = 1
KIND_BITMAPS = 2
STATUS_INCOMPATIBLE_VERSION = 16

c_int32_p = ctypes.POINTER(ctypes.c_int32)
c_size_p = ctypes.POINTER(ctypes.c_size_t)
c_char_pp = ctypes.POINTER(ctypes.c_char_p)


class _Animation(ctypes.Structure):
    _fields_ = [("size", ctypes.c_uint32), ("reserved0", ctypes.c_uint32),
                ("maxSizeW", ctypes.c_int64), ("maxSizeH", ctypes.c_int64),
                ("repeatOffsetX", ctypes.c_int64), ("repeatOffsetY", ctypes.c_int64),
                ("layer", ctypes.c_int64), ("frameCount", ctypes.c_size_t),
                ("totalDelay", ctypes.c_int64)]


class _FrameSpec(ctypes.Structure):
    _fields_ = [("size", ctypes.c_uint32), ("reserved0", ctypes.c_uint32),
                ("frame", ctypes.c_int64),
                ("image", ctypes.c_void_p), ("imageLength", ctypes.c_size_t),
                ("x", ctypes.c_int64), ("y", ctypes.c_int64), ("delay", ctypes.c_int64),
                ("bitmapIndex", ctypes.c_size_t)]


class _Bitmap(ctypes.Structure):
    _fields_ = [("size", ctypes.c_uint32), ("width", ctypes.c_uint32),
                ("height", ctypes.c_uint32), ("reserved0", ctypes.c_uint32),
                ("key", ctypes.c_void_p), ("keyLength", ctypes.c_size_t),
                ("rgba", ctypes.c_void_p), ("rgbaSize", ctypes.c_size_t),
                ("png", ctypes.c_void_p), ("pngSize", ctypes.c_size_t)]


class VelmaraError(RuntimeError):
    """A failed Velmara call or plug-in export: status is a VELMARA_STATUS_* code."""

    def __init__(self, call, status, status_text, message):
        super().__init__(f"{call}: {status_text} ({status}): {message}")
        self.call = call
        self.status = status
        self.status_text = status_text
        self.message = message


@dataclass(frozen=True)
class Description:
    """The checked animation description (the "config" entry)."""
    width: int
    height: int
    repeat_offset_x: int
    repeat_offset_y: int
    layer: int
    frame_count: int
    total_delay: int  # milliseconds for one pass
    text: str         # the JSON text as stored


@dataclass(frozen=True)
class Frame:
    """One frame in showing order with its bitmap's pixels (RGBA8, straight alpha)."""
    number: int
    image: str
    x: int
    y: int
    delay: int  # milliseconds
    width: int
    height: int
    pixels: bytes

    def pixel(self, x, y):
        if not (0 <= x < self.width and 0 <= y < self.height):
            raise IndexError(f"pixel ({x}, {y}) is outside {self.width} x {self.height}")
        start = (y * self.width + x) * 4
        return tuple(self.pixels[start:start + 4])


def _declare(library, name, restype, *argtypes):
    function = getattr(library, name)
    function.restype = restype
    function.argtypes = argtypes
    return function


class _Velmara:
    """The functions of velmara.h that this module calls, declared once."""

    def __init__(self, library):
        i32, size, handle = ctypes.c_int32, ctypes.c_size_t, ctypes.c_ssize_t  # intptr_t
        u32_p, text_p = ctypes.POINTER(ctypes.c_uint32), ctypes.POINTER(ctypes.c_void_p)
        for name, restype, *argtypes in [
                ("Velmara_GetAbiVersion", i32, u32_p, u32_p),
                ("Velmara_LastStatus", i32),
                ("Velmara_LastError", ctypes.c_char_p),
                ("Velmara_StatusText", ctypes.c_char_p, i32),
                ("Velmara_FreeName", None, ctypes.c_void_p),
                ("Velmara_HandleFree", i32, handle),
                ("Velmara_LiveHandleCount", i32, c_size_p),
                ("Velmara_ImageSetFindEntry", i32, handle, ctypes.c_char_p, size, c_int32_p, c_size_p),
                ("Velmara_ImageSetEntry", i32, handle, size, c_char_pp, c_size_p, c_int32_p),
                ("Velmara_ImageSetString", i32, handle, size, text_p, c_size_p),
                ("Velmara_ImageSetAnimation", i32, handle, ctypes.POINTER(_Animation)),
                ("Velmara_ImageSetFrame", i32, handle, size, ctypes.POINTER(_FrameSpec)),
                ("Velmara_ImageSetBitmap", i32, handle, size, size, ctypes.POINTER(_Bitmap))]:
            setattr(self, name, _declare(library, name, restype, *argtypes))

    def error(self, call):
        status = self.Velmara_LastStatus()
        return VelmaraError(call, status, self.Velmara_StatusText(status).decode(),
                            self.Velmara_LastError().decode(errors="replace"))

    def check(self, call, result):
        if result != 1:
            raise self.error(call)


def _velmara():
    major, minor = ctypes.c_uint32(), ctypes.c_uint32()
    velmara = _Velmara(ctypes.CDLL(LIBRARY))
    velmara.check("Velmara_GetAbiVersion", velmara.Velmara_GetAbiVersion(major, minor))
    if major.value != ABI_MAJOR or minor.value < ABI_MINOR:
        raise VelmaraError("Velmara_GetAbiVersion", STATUS_INCOMPATIBLE_VERSION, "incompatible version",
                           f"this module needs ABI {ABI_MAJOR}.{ABI_MINOR}, "
                           f"the library has {major.value}.{minor.value}")
    return velmara


def live_handle_count():
    """The live Velmara handles of the process (after a plug-in has loaded Velmara)."""
    velmara = _velmara()
    count = ctypes.c_size_t()
    velmara.check("Velmara_LiveHandleCount", velmara.Velmara_LiveHandleCount(ctypes.byref(count)))
    return count.value


class Plugin:
    """One animation plug-in file and the image set it hands out; see the module text."""

    def __init__(self, path):
        self.path = str(path)
        self._module = ctypes.CDLL(self.path)  # brings Velmara in through its run path
        self._velmara = _velmara()
        self._handle = None
        get_name = _declare(self._module, "GetName", ctypes.c_void_p)
        get_images = _declare(self._module, "GetImages", ctypes.c_int32, ctypes.POINTER(ctypes.c_ssize_t))

        text = get_name()
        if not text:
            raise self._velmara.error("GetName")
        try:
            self.name = ctypes.string_at(text).decode()
        finally:
            self._velmara.Velmara_FreeName(text)

        handle = ctypes.c_ssize_t(0)
        self._velmara.check("GetImages", get_images(ctypes.byref(handle)))
        self._handle = handle.value
        self._frames = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        """Frees the image-set handle; later reads raise ValueError."""
        if self._handle is not None:
            handle, self._handle = self._handle, None
            self._velmara.check("Velmara_HandleFree", self._velmara.Velmara_HandleFree(handle))

    def _live_handle(self):
        if self._handle is None:
            raise ValueError(f"{self.path}: the plug-in's image set is closed")
        return self._handle

    def _entry(self, key, kind):
        v, handle = self._velmara, self._live_handle()
        found, index, found_kind = ctypes.c_int32(), ctypes.c_size_t(), ctypes.c_int32()
        v.check("Velmara_ImageSetFindEntry", v.Velmara_ImageSetFindEntry(
            handle, key, len(key), ctypes.byref(found), ctypes.byref(index)))
        if not found.value:
            raise KeyError(f"{self.path}: the image set has no \"{key.decode()}\" entry")
        v.check("Velmara_ImageSetEntry", v.Velmara_ImageSetEntry(
            handle, index, None, None, ctypes.byref(found_kind)))
        if found_kind.value != kind:
            raise TypeError(f"{self.path}: \"{key.decode()}\" is of kind {found_kind.value}")
        return index.value

    def _string(self, key):
        text, length = ctypes.c_void_p(), ctypes.c_size_t()
        index = self._entry(key, KIND_STRING)
        self._velmara.check("Velmara_ImageSetString", self._velmara.Velmara_ImageSetString(
            self._live_handle(), index, ctypes.byref(text), ctypes.byref(length)))
        return ctypes.string_at(text, length.value).decode()

    @property
    def version(self):
        """The animation's version text (the "version" entry)."""
        return self._string(KEY_VERSION)

    @property
    def description(self):
        animation = _Animation(size=ctypes.sizeof(_Animation))
        self._velmara.check("Velmara_ImageSetAnimation", self._velmara.Velmara_ImageSetAnimation(
            self._live_handle(), ctypes.byref(animation)))
        return Description(animation.maxSizeW, animation.maxSizeH, animation.repeatOffsetX,
                           animation.repeatOffsetY, animation.layer, animation.frameCount,
                           animation.totalDelay, self._string(KEY_CONFIG))

    @property
    def frames(self):
        """Every frame in showing order, read once and then kept (copies)."""
        if self._frames is None:
            v, handle = self._velmara, self._live_handle()
            bitmaps = self._entry(KEY_BITMAPS, KIND_BITMAPS)
            frames = []
            for index in range(self.description.frame_count):
                shown = _FrameSpec(size=ctypes.sizeof(_FrameSpec))
                v.check("Velmara_ImageSetFrame", v.Velmara_ImageSetFrame(handle, index, ctypes.byref(shown)))
                bitmap = _Bitmap(size=ctypes.sizeof(_Bitmap))
                v.check("Velmara_ImageSetBitmap", v.Velmara_ImageSetBitmap(
                    handle, bitmaps, shown.bitmapIndex, ctypes.byref(bitmap)))
                frames.append(Frame(shown.frame, ctypes.string_at(shown.image, shown.imageLength).decode(),
                                    shown.x, shown.y, shown.delay, bitmap.width, bitmap.height,
                                    ctypes.string_at(bitmap.rgba, bitmap.rgbaSize)))
            self._frames = tuple(frames)
        return self._frames
