"""Animation plug-ins and Velmara's image sets, from Python.

    import velmara

    with velmara.Plugin("/usr/lib/quillora/plugins/Brindleway_16.so") as plugin:
        print(plugin.name)
        with plugin.images() as images:
            print(images.version, images.animation.max_width, len(images.bitmaps))
            first = images.bitmaps[images.animation.frames[0].image]
            first.rgba          # read-only memoryview into Velmara's memory, until close
            first.to_bytes()    # a copy
            numpy.asarray(first)  # height x width x 4 uint8, when numpy is installed
            first.to_pil()      # when Pillow is installed

Failures of Velmara or of a plug-in's exports raise VelmaraError with its status code;
reading a closed set or plug-in raises ValueError. `python -m velmara info PLUGIN` prints
what a plug-in holds.
"""

from __future__ import annotations

import ctypes

from . import _native
from ._errors import Status, VelmaraError
from ._image_set import Animation, Bitmap, Bitmaps, FrameSpec, ImageSet
from ._plugin import Plugin

try:
    from ._version import __version__
except ImportError:  # run from the source tree, not from a built wheel
    __version__ = "0+source"

__all__ = ["Plugin", "ImageSet", "Animation", "FrameSpec", "Bitmaps", "Bitmap", "Status",
           "VelmaraError", "library_version", "abi_version", "live_handle_count", "__version__"]


def library_version() -> str:
    """The loaded Velmara's release version, e.g. "1.0.4.0"."""
    version: bytes = _native.library().Velmara_Version()
    return version.decode("ascii")


def abi_version() -> "tuple[int, int]":
    """The loaded Velmara's ABI version (major, minor)."""
    velmara = _native.library()
    major, minor = ctypes.c_uint32(), ctypes.c_uint32()
    _native.check(velmara, "Velmara_GetAbiVersion",
                  velmara.Velmara_GetAbiVersion(ctypes.byref(major), ctypes.byref(minor)))
    return major.value, minor.value


def live_handle_count() -> int:
    """How many Velmara handles the process holds: 0 once every image set is closed and
    nothing holds its memory."""
    velmara = _native.library()
    count = ctypes.c_size_t()
    _native.check(velmara, "Velmara_LiveHandleCount", velmara.Velmara_LiveHandleCount(ctypes.byref(count)))
    return count.value
