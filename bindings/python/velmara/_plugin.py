"""An animation plug-in loaded with the system's loader and called through its exports."""

from __future__ import annotations

import ctypes
import os
from typing import Any, Optional, Union

from . import _native
from ._image_set import ImageSet

# LoadLibraryEx's LOAD_WITH_ALTERED_SEARCH_PATH: the plug-in's own folder is searched for
# Velmara.dll, as the plug-in folder layout needs.
_LOAD_WITH_ALTERED_SEARCH_PATH = 0x8


def _load(path: str) -> Any:
    if _native.WINDOWS:
        return ctypes.WinDLL(path, winmode=_LOAD_WITH_ALTERED_SEARCH_PATH)  # type: ignore[attr-defined]
    return ctypes.CDLL(path, mode=os.RTLD_NOW | os.RTLD_LOCAL)


def _unload(module: Any) -> None:
    import _ctypes
    if _native.WINDOWS:
        _ctypes.FreeLibrary(module._handle)  # type: ignore[attr-defined]
    else:
        _ctypes.dlclose(module._handle)  # type: ignore[attr-defined]


class Plugin:
    """One animation plug-in file, loaded (and so run: load only plug-ins you trust) for
    as long as this object is open. Image sets it made stay readable after it is closed:
    they live in Velmara, not in the plug-in."""

    def __init__(self, path: Union[str, "os.PathLike[str]"]) -> None:
        """Loads the plug-in file at path (.so or .dll), after Velmara: from
        $VELMARA_LIBRARY, the process or the system's search, else the one the plug-in's
        run path (its folder on Windows) brings in. Raises OSError naming the file when it
        cannot be loaded or lacks GetName or GetImages, VelmaraError when Velmara has an ABI
        this package cannot use. path (the full path) stays readable after close()."""
        self.path = os.path.abspath(os.fspath(path))
        # Velmara first: a plug-in not beside one then finds it in the process.
        velmara = _native.library_if_found()
        try:
            self._module: Optional[Any] = _load(self.path)
        except OSError as error:
            raise OSError(f"cannot load the plug-in {self.path}: {error}") from None
        try:
            self._velmara = velmara or _native.library()
            self._get_name = self._export(_native.GET_NAME, _native.GetNameFn)
            self._get_images = self._export(_native.GET_IMAGES, _native.GetImagesFn)
        except BaseException:
            self.close()
            raise
        self._name: Optional[str] = None

    def __enter__(self) -> "Plugin":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __repr__(self) -> str:
        return f"<velmara.Plugin {self.path}{' (closed)' if self.closed else ''}>"

    @property
    def closed(self) -> bool:
        """Whether close() was called (or the with block ended)."""
        return self._module is None

    def close(self) -> None:
        """Unloads the plug-in. A second close does nothing."""
        module, self._module = self._module, None
        if module is not None:
            _unload(module)

    def _export(self, name: str, prototype: Any) -> Any:
        assert self._module is not None
        try:
            address = ctypes.cast(getattr(self._module, name), ctypes.c_void_p).value
        except AttributeError:
            raise OSError(f"{self.path} has no export {name}: not an animation plug-in") from None
        return prototype(address)

    def _live(self) -> None:
        if self._module is None:
            raise ValueError(f"the plug-in {self.path} is closed")

    @property
    def name(self) -> str:
        """The animation's name (GetName; called once, the text freed with Velmara_FreeName)."""
        self._live()
        if self._name is None:
            text = self._get_name()
            if not text:
                raise _native.last_error(self._velmara, f"{self.path}: GetName")
            try:
                raw = ctypes.string_at(text)
            finally:
                self._velmara.Velmara_FreeName(text)
            try:
                self._name = raw.decode("utf-8")
            except UnicodeDecodeError as error:
                raise ValueError(f"{self.path}: GetName gave a name that is not UTF-8 ({error})") from None
        return self._name

    def images(self) -> ImageSet:
        """A new image set (GetImages decodes the animation afresh each call). The caller
        closes it, best with a with block."""
        self._live()
        handle = _native.Handle(0)
        if self._get_images(ctypes.byref(handle)) != _native.OK:
            raise _native.last_error(self._velmara, f"{self.path}: GetImages")
        return ImageSet(self._velmara, handle.value, os.path.basename(self.path))
