"""An image set read through its Velmara handle: texts, the animation, the bitmaps.

Texts and the animation are handed out as copies. Pixels and PNG bytes are handed out as
read-only memoryviews straight into Velmara's memory, with no copy. Closing the set
releases every view it handed out, so that a later use of one raises ValueError instead
of reading memory that has gone. Whatever still holds the memory another way (a numpy
array made from a bitmap, a slice of a view) keeps it alive: the handle itself is freed
when the last such holder goes, which, when there is none, is at close().
"""

from __future__ import annotations

import ctypes
import dataclasses
import weakref
from typing import TYPE_CHECKING, Any, Dict, Iterator, List, Optional, Tuple, Union, overload

from . import _native
from ._errors import Status, VelmaraError

if TYPE_CHECKING:  # only for the annotations: neither is needed at run time
    import numpy
    import numpy.typing
    import PIL.Image


@dataclasses.dataclass(frozen=True)
class FrameSpec:
    """One frame of the animation, in showing order."""

    frame: int         # 1-based number, its position + 1
    image: str         # the key of its bitmap, e.g. "1.png"
    x: int             # where it goes on the canvas
    y: int
    delay: int         # milliseconds
    bitmap_index: int  # the position of its bitmap in ImageSet.bitmaps


@dataclasses.dataclass(frozen=True)
class Animation:
    """The animation description (the "config" entry) as Velmara checked it."""

    max_width: int
    max_height: int
    layer: int
    repeat_x: int
    repeat_y: int
    frames: Tuple[FrameSpec, ...]
    total_delay: int   # milliseconds for one pass: the sum of the frames' delays


def _free_handle(velmara: _native.Library, handle: int) -> None:
    velmara.Velmara_HandleFree(handle)  # a handle this package owns: cannot fail


class _Owner:
    """Owns one image-set handle and frees it when nothing can reach its memory any more:
    referenced by the open ImageSet and by every buffer object over its pixels."""

    def __init__(self, velmara: _native.Library, handle: int) -> None:
        self.velmara = velmara
        self.handle = handle
        weakref.finalize(self, _free_handle, velmara, handle)


def _buffer_over(owner: _Owner, address: int, size: int) -> memoryview:
    """A read-only byte view of size bytes at address that keeps owner alive."""
    # Any: the type checker cannot see the array type that type() makes.
    memory_type: Any = type("VelmaraMemory", (ctypes.Array,), {"_type_": ctypes.c_ubyte, "_length_": size})
    memory = memory_type.from_address(address) if size else memory_type()
    memory.owner = owner  # the view holds memory, memory holds the handle's owner
    return memoryview(memory).cast("B").toreadonly()


class Bitmap:
    """One bitmap of an image set: its key, size, pixels (RGBA8, straight alpha, rows
    top-down) and PNG file. rgba and png are views valid while the set is open.

    Attributes (copies, readable after the set is closed):
        index: its position in ImageSet.bitmaps (stored order).
        key: its key, e.g. "1.png", which FrameSpec.image names.
        width, height: its size in pixels.
    """

    def __init__(self, images: "ImageSet", index: int, key: str, width: int, height: int) -> None:
        self._images = images
        self.index = index
        self.key = key
        self.width = width
        self.height = height

    def __repr__(self) -> str:
        return f"<velmara.Bitmap {self.key!r} {self.width} x {self.height}>"

    @property
    def rgba(self) -> memoryview:
        """The pixels, width * height * 4 bytes, as a read-only memoryview into the set."""
        return self._images._views(self.index)[0]

    @property
    def png(self) -> memoryview:
        """The complete PNG file as stored, as a read-only memoryview into the set."""
        return self._images._views(self.index)[1]

    def to_bytes(self) -> bytes:
        """A copy of the pixels that outlives the set."""
        return self.rgba.tobytes()

    def to_png(self) -> bytes:
        """A copy of the PNG file that outlives the set."""
        return self.png.tobytes()

    def pixel(self, x: int, y: int) -> Tuple[int, int, int, int]:
        """(r, g, b, a) at column x, row y."""
        if not (0 <= x < self.width and 0 <= y < self.height):
            raise IndexError(f"pixel ({x}, {y}) is outside {self.key}'s {self.width} x {self.height}")
        start = (y * self.width + x) * 4
        return tuple(self.rgba[start:start + 4])  # type: ignore[return-value]

    def __array__(self, dtype: Any = None, copy: Optional[bool] = None) -> "numpy.typing.NDArray[Any]":
        """numpy.asarray(bitmap): height x width x 4 uint8, read-only, no copy. The array
        keeps the set's memory alive after the set is closed."""
        import numpy
        view = self._images._fresh_view(self.index).cast("B", shape=[self.height, self.width, 4])
        array = numpy.asarray(view)
        if dtype is not None and array.dtype != numpy.dtype(dtype):
            return array.astype(dtype)
        return array.copy() if copy else array

    def to_pil(self) -> "PIL.Image.Image":
        """A Pillow image in mode RGBA (a copy); needs Pillow."""
        from PIL import Image
        return Image.frombytes("RGBA", (self.width, self.height), self.to_bytes())


class Bitmaps:
    """The bitmaps entry: a sequence in stored order that is also looked up by key."""

    def __init__(self, images: "ImageSet", entry: int, count: int) -> None:
        self._images = images
        self._entry = entry
        self._count = count
        self._cache: Dict[int, Bitmap] = {}

    def __len__(self) -> int:
        """How many bitmaps the set holds."""
        return self._count

    def __iter__(self) -> Iterator[Bitmap]:
        """The bitmaps in stored order."""
        for index in range(self._count):
            yield self[index]

    def __contains__(self, key: object) -> bool:
        """Whether a bitmap has this key (exact, case-sensitive)."""
        return isinstance(key, str) and self._find(key) is not None

    def __repr__(self) -> str:
        return f"<velmara.Bitmaps of {self._count}>"

    def keys(self) -> List[str]:
        """The bitmaps' keys in stored order."""
        return [bitmap.key for bitmap in self]

    def get(self, key: str, default: Optional[Bitmap] = None) -> Optional[Bitmap]:
        """The bitmap with this key, or default when none has it."""
        index = self._find(key)
        return default if index is None else self[index]

    @overload
    def __getitem__(self, which: int) -> Bitmap: ...
    @overload
    def __getitem__(self, which: str) -> Bitmap: ...

    def __getitem__(self, which: Union[int, str]) -> Bitmap:
        """The bitmap at a position (negative counts from the end; IndexError past it) or
        with a key (KeyError when none has it). ValueError once the set is closed."""
        if isinstance(which, str):
            index = self._find(which)
            if index is None:
                raise KeyError(which)
        elif isinstance(which, int):
            index = which + self._count if which < 0 else which
            if not 0 <= index < self._count:
                raise IndexError(f"bitmap {which} of {self._count}")
        else:
            raise TypeError(f"bitmaps are indexed by position (int) or key (str), not {type(which).__name__}")
        bitmap = self._cache.get(index)
        if bitmap is None:
            native = self._images._native_bitmap(self._entry, index)
            key = ctypes.string_at(native.key, native.keyLength).decode("utf-8")
            bitmap = Bitmap(self._images, index, key, native.width, native.height)
            self._cache[index] = bitmap
        else:
            self._images._handle()  # a closed set fails here as well
        return bitmap

    def _find(self, key: str) -> Optional[int]:
        images = self._images
        encoded = key.encode("utf-8")
        found, index = ctypes.c_int32(), ctypes.c_size_t()
        images._call("Velmara_ImageSetFindBitmap", images._handle(), self._entry, encoded, len(encoded),
                     ctypes.byref(found), ctypes.byref(index))
        return index.value if found.value else None


class ImageSet:
    """The image set behind one Velmara handle, as GetImages made it. Use it in a with
    block or call close(); afterwards every read raises ValueError."""

    def __init__(self, velmara: _native.Library, handle: int, source: str) -> None:
        self._velmara = velmara
        self._owner: Optional[_Owner] = _Owner(velmara, handle)
        self._source = source
        self._handed_out: Dict[int, Tuple[memoryview, memoryview]] = {}
        self._animation: Optional[Animation] = None
        self._bitmaps: Optional[Bitmaps] = None

    def __enter__(self) -> "ImageSet":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __repr__(self) -> str:
        state = "closed" if self.closed else "open"
        return f"<velmara.ImageSet of {self._source} ({state})>"

    @property
    def closed(self) -> bool:
        """Whether close() was called (or the with block ended)."""
        return self._owner is None

    def close(self) -> None:
        """Releases every view handed out and gives up the handle (see the module text).
        A second close does nothing."""
        if self._owner is None:
            return
        for views in self._handed_out.values():
            for view in views:
                view.release()
        self._handed_out.clear()
        self._bitmaps = None
        self._owner = None

    # ---- what the set holds ------------------------------------------------------

    @property
    def version(self) -> str:
        """The animation's version text (the "version" entry)."""
        return self._string(_native.KEY_VERSION)

    @property
    def config(self) -> str:
        """The animation description as stored (the "config" entry, JSON)."""
        return self._string(_native.KEY_CONFIG)

    @property
    def animation(self) -> Animation:
        """The checked animation description, parsed by Velmara once per set."""
        handle = self._handle()
        if self._animation is None:
            native = _native.sized(_native.Animation)
            self._call("Velmara_ImageSetAnimation", handle, ctypes.byref(native))
            frames = []
            for index in range(native.frameCount):
                frame = _native.sized(_native.FrameSpec)
                self._call("Velmara_ImageSetFrame", handle, index, ctypes.byref(frame))
                frames.append(FrameSpec(frame.frame, ctypes.string_at(frame.image, frame.imageLength).decode(),
                                        frame.x, frame.y, frame.delay, frame.bitmapIndex))
            self._animation = Animation(native.maxSizeW, native.maxSizeH, native.layer, native.repeatOffsetX,
                                        native.repeatOffsetY, tuple(frames), native.totalDelay)
        return self._animation

    @property
    def bitmaps(self) -> Bitmaps:
        """The frame images (the "bitmaps" entry), by position or by key."""
        handle = self._handle()
        if self._bitmaps is None:
            entry = self._entry(_native.KEY_BITMAPS, _native.KIND_BITMAPS)
            count = ctypes.c_size_t()
            self._call("Velmara_ImageSetBitmapCount", handle, entry, ctypes.byref(count))
            self._bitmaps = Bitmaps(self, entry, count.value)
        return self._bitmaps

    def keys(self) -> List[str]:
        """The keys of the set's entries, in stored order ("version", "config", "bitmaps")."""
        handle = self._handle()
        count = ctypes.c_size_t()
        self._call("Velmara_ImageSetEntryCount", handle, ctypes.byref(count))
        keys = []
        for index in range(count.value):
            key, length, kind = ctypes.c_void_p(), ctypes.c_size_t(), ctypes.c_int32()
            self._call("Velmara_ImageSetEntry", handle, index, ctypes.byref(key), ctypes.byref(length),
                       ctypes.byref(kind))
            keys.append(ctypes.string_at(key, length.value).decode("utf-8"))
        return keys

    # ---- the handle and the native calls -------------------------------------------

    def _handle(self) -> int:
        if self._owner is None:
            raise ValueError(f"the image set of {self._source} is closed")
        return self._owner.handle

    def _call(self, name: str, *arguments: Any) -> None:
        _native.check(self._velmara, name, getattr(self._velmara, name)(*arguments))

    def _entry(self, key: str, kind: int) -> int:
        handle = self._handle()
        encoded = key.encode("utf-8")
        found, index, found_kind = ctypes.c_int32(), ctypes.c_size_t(), ctypes.c_int32()
        self._call("Velmara_ImageSetFindEntry", handle, encoded, len(encoded), ctypes.byref(found),
                   ctypes.byref(index))
        if not found.value:
            raise KeyError(f"the image set of {self._source} has no {key!r} entry")
        self._call("Velmara_ImageSetEntry", handle, index, None, None, ctypes.byref(found_kind))
        if found_kind.value != kind:
            raise VelmaraError("Velmara_ImageSetEntry", Status.WRONG_KIND, "wrong kind",
                               f"the {key!r} entry of the image set of {self._source} is of kind "
                               f"{found_kind.value}, not {kind}")
        return index.value

    def _string(self, key: str) -> str:
        index = self._entry(key, _native.KIND_STRING)
        text, length = ctypes.c_void_p(), ctypes.c_size_t()
        self._call("Velmara_ImageSetString", self._handle(), index, ctypes.byref(text), ctypes.byref(length))
        return ctypes.string_at(text, length.value).decode("utf-8")

    def _native_bitmap(self, entry: int, index: int) -> _native.Bitmap:
        native = _native.sized(_native.Bitmap)
        self._call("Velmara_ImageSetBitmap", self._handle(), entry, index, ctypes.byref(native))
        return native

    def _views(self, index: int) -> Tuple[memoryview, memoryview]:
        """The rgba and png views of bitmap index, made once and released at close()."""
        self._handle()
        views = self._handed_out.get(index)
        if views is None:
            native = self._native_bitmap(self.bitmaps._entry, index)
            owner = self._owner
            assert owner is not None
            views = (_buffer_over(owner, native.rgba, native.rgbaSize),
                     _buffer_over(owner, native.png, native.pngSize))
            self._handed_out[index] = views
        return views

    def _fresh_view(self, index: int) -> memoryview:
        """A view of bitmap index's pixels of its own, for an object that keeps it (numpy)."""
        native = self._native_bitmap(self.bitmaps._entry, index)
        owner = self._owner
        assert owner is not None
        return _buffer_over(owner, native.rgba, native.rgbaSize)
