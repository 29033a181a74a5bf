"""Named values of the Pythonic layer, their codes, and the width checks made before a value meets a C type."""

from __future__ import annotations

import enum
import numbers
import operator
import os
from typing import Any, Optional, Sequence, TypeVar, Union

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


def boolean(value: Any, what: str) -> bool:
    """A yes or no: ``True`` or ``False`` (or a NumPy bool), never the truth of another object (``"off"`` is
    true)."""
    if isinstance(value, bool):
        return value
    kind = type(value)
    if kind.__module__ == "numpy" and kind.__name__ in ("bool_", "bool"):
        return bool(value)
    raise TypeError(f"{what} takes True or False, not {value!r}")


def real(value: Any, what: str) -> float:
    """A level, frequency or other real number: an int, a float or another real number type (NumPy's), never a
    text and never a bool."""
    if isinstance(value, float) and type(value) is float:
        return value
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError(f"{what} takes a real number, not {value!r}")
    return float(value)


_FIRST_PRINTABLE = 0x20  # space
_LAST_PRINTABLE = 0x7E  # "~"


def identity_text(value: Union[str, bytes], length: Optional[int], what: str) -> bytes:
    """A text for the identity flash, as the module keeps it: printable ASCII characters (another character
    would read back as the default dashes at the next open), at most ``length`` of them unless None (a date's
    form and length are the driver's to judge)."""
    raw = text_argument(value, what)
    rule = ("printable ASCII characters, space to '~'" if length is None
            else f"at most {length} printable ASCII characters, space to '~'")
    if length is not None and len(raw) > length:
        raise ValueError(f"{what} {value!r} has {len(raw)} characters; the module keeps {rule}")
    for byte in raw:
        if not _FIRST_PRINTABLE <= byte <= _LAST_PRINTABLE:
            raise ValueError(f"{what} {value!r} holds the byte 0x{byte:02X}; the module keeps {rule}")
    return raw
