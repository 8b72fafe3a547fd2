"""Velmara's status codes and the exception that carries one."""

from __future__ import annotations

import enum
from typing import Any, Tuple, Union


class Status(enum.IntEnum):
    """VELMARA_STATUS_* of velmara/velmara.h: one code for every way a call fails."""

    OK = 0
    INVALID_ARGUMENT = 1
    NOT_A_LIVE_HANDLE = 2
    NO_OBJECT = 3
    WRONG_KIND = 4
    OUT_OF_RANGE = 5
    RESOURCE_MISSING = 6
    RESOURCE_AREA_DAMAGED = 7
    CONTAINER_DAMAGED = 8
    RECORDS_DAMAGED = 9
    TYPE_NOT_ALLOWED = 10
    IMAGE_DAMAGED = 11
    TEXT_INVALID = 12
    DESCRIPTION_INVALID = 13
    OVER_LIMIT = 14
    OUT_OF_MEMORY = 15
    INCOMPATIBLE_VERSION = 16
    CANCELLED = 17
    INTERNAL = 18


def _status(code: int) -> Union[Status, int]:
    try:
        return Status(code)
    except ValueError:  # a code newer than this package: treated like INTERNAL by callers
        return code


class VelmaraError(RuntimeError):
    """A failed Velmara call or plug-in export.

    status is the code (a Status, or a plain int for a code newer than this package),
    message Velmara's text (what was wrong and where), call the function that failed.
    Branch on status; the message may be reworded between releases.
    """

    def __init__(self, call: str, status: int, status_text: str, message: str) -> None:
        self.call = call
        self.status: Union[Status, int] = _status(status)
        self.status_text = status_text
        self.message = message
        super().__init__(f"{call}: {self.status_text} ({int(status)}): {message}")

    def __reduce__(self) -> Tuple[Any, Tuple[str, int, str, str]]:
        # Rebuilt from its four parts, so that it crosses pickle (multiprocessing) whole.
        return type(self), (self.call, int(self.status), self.status_text, self.message)

    def __repr__(self) -> str:
        return f"velmara.VelmaraError({self.call!r}, {self.status!r}, {self.status_text!r}, {self.message!r})"
