"""Named values of the Pythonic layer, their codes, and the width checks made before a value meets a C type."""

from __future__ import annotations

import enum
import operator
import os
from typing import Any, Sequence, TypeVar, Union

from . import constants as c


class OutputFunction(str, enum.Enum):
    """What a channel drives: its DC level or its stored waveform."""

    DC = "dc"
    WAVEFORM = "waveform"


class OutputMode(str, enum.Enum):
    """How a channel drives: a voltage (0 to 30 V) or a current (0 to 20 mA)."""

    VOLTAGE = "voltage"
    CURRENT = "current"


class PlaybackMode(str, enum.Enum):
    """Continuous playback, or a counted number of repetitions."""

    CONTINUOUS = "continuous"
    COUNTED = "counted"


class PxiDirection(str, enum.Enum):
    """A PXI trigger line left as an input, or driven by the module in one of its two modes."""

    INPUT = "input"
    DRIVEN_MODE1 = "driven_mode1"
    DRIVEN_MODE2 = "driven_mode2"


class DioDirection(str, enum.Enum):
    """A digital I/O port as input or output."""

    INPUT = "input"
    OUTPUT = "output"


E = TypeVar("E", bound=enum.Enum)

CODES: dict[type, dict[Any, int]] = {
    OutputFunction: {OutputFunction.DC: c.VEXLO_FUNCTION_DC, OutputFunction.WAVEFORM: c.VEXLO_FUNCTION_WAVEFORM},
    OutputMode: {OutputMode.VOLTAGE: c.VEXLO_MODE_VOLTAGE, OutputMode.CURRENT: c.VEXLO_MODE_CURRENT},
    PlaybackMode: {PlaybackMode.CONTINUOUS: c.VEXLO_PLAYBACK_CONTINUOUS,
                   PlaybackMode.COUNTED: c.VEXLO_PLAYBACK_COUNTED},
    PxiDirection: {PxiDirection.INPUT: c.VEXLO_PXI_INPUT, PxiDirection.DRIVEN_MODE1: c.VEXLO_PXI_DRIVEN_MODE1,
                   PxiDirection.DRIVEN_MODE2: c.VEXLO_PXI_DRIVEN_MODE2},
    DioDirection: {DioDirection.INPUT: c.VEXLO_DIO_INPUT, DioDirection.OUTPUT: c.VEXLO_DIO_OUTPUT},
}
_MEMBERS: dict[type, dict[int, Any]] = {kind: {v: k for k, v in table.items()} for kind, table in CODES.items()}


def code_of(kind: type[E], value: Union[E, str]) -> int:
    """The C code of a named value, given as a member or its text (case-insensitive)."""
    if not isinstance(value, kind):
        try:
            value = kind(str(value).lower())
        except ValueError:
            choices = ", ".join(repr(m.value) for m in kind)  # type: ignore[attr-defined]
            raise ValueError(f"{value!r} is not one of {choices}") from None
    return CODES[kind][value]


def member_of(kind: type[E], code: int) -> Union[E, int]:
    """The named value of a code read back; a code without a name is returned as the integer."""
    return _MEMBERS[kind].get(code, code)


def u16(value: Any, what: str) -> int:
    value = operator.index(value)
    if not 0 <= value <= 0xFFFF:
        raise OverflowError(f"{what} {value} does not fit an unsigned 16-bit value")
    return value


def i16(value: Any, what: str) -> int:
    value = operator.index(value)
    if not -0x8000 <= value <= 0x7FFF:
        raise OverflowError(f"{what} {value} does not fit a signed 16-bit value")
    return value


def u32(value: Any, what: str) -> int:
    value = operator.index(value)
    if not 0 <= value <= 0xFFFF_FFFF:
        raise OverflowError(f"{what} {value} does not fit an unsigned 32-bit value")
    return value


def exactly(values: Sequence[Any], n: int, what: str) -> Sequence[Any]:
    if len(values) != n:
        raise ValueError(f"{what} takes {n} values, not {len(values)}")
    return values


def text_argument(value: Union[str, bytes, "os.PathLike[str]"], what: str) -> bytes:
    """A text or path for a ``const ViChar*`` argument: bytes as they are, str encoded, no embedded NUL."""
    raw = os.fsencode(value) if not isinstance(value, bytes) else value
    if b"\0" in raw:
        raise ValueError(f"{what} must not contain a NUL character")
    return raw
