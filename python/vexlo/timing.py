"""The module-wide timing and I/O: software trigger, PXI trigger lines, sample clocks, digital I/O ports."""

from __future__ import annotations

from ctypes import byref
from typing import TYPE_CHECKING, Generic, Iterator, Sequence, TypeVar, Union

from . import constants as c
from ._values import DioDirection, PxiDirection, code_of, exactly, member_of, u16
from .capi import ViUInt16

if TYPE_CHECKING:
    from .module import Module

T = TypeVar("T")


class Numbered(Generic[T]):
    """Items numbered ``first`` to ``first + len - 1`` as the hardware numbers them (channels from 1, PXI lines
    from 0): ``items[n]``, ``len(items)``, iteration in order. A number outside the range raises IndexError."""

    __slots__ = ("_items", "_first")

    def __init__(self, items: Sequence[T], first: int) -> None:
        self._items = tuple(items)
        self._first = first

    def __getitem__(self, number: int) -> T:
        index = number - self._first
        if not 0 <= index < len(self._items):
            last = self._first + len(self._items) - 1
            raise IndexError(f"{number} is outside {self._first} to {last}")
        return self._items[index]

    def __len__(self) -> int:
        return len(self._items)

    def __iter__(self) -> Iterator[T]:
        return iter(self._items)

    def __repr__(self) -> str:
        return f"<{len(self._items)} items from {self._first}>"


class PxiLine:
    """PXI trigger line ``number`` (0 to 8) and its direction."""

    __slots__ = ("_module", "number")

    def __init__(self, module: "Module", number: int) -> None:
        self._module = module
        self.number = number

    @property
    def direction(self) -> Union[PxiDirection, int]:
        """``"input"``, ``"driven_mode1"`` or ``"driven_mode2"``; a line has one role at a time (driven, or
        listened to by channel triggers, or by sample clocks), so a conflicting change raises InvalidSetupError."""
        value = ViUInt16()
        self._module.library.Vexlo_QueryPxiTriggers(self._module._checked(), self.number, byref(value))
        return member_of(PxiDirection, value.value)

    @direction.setter
    def direction(self, direction: Union[PxiDirection, str]) -> None:
        self._module.library.Vexlo_ConfigPxiTriggers(self._module._checked(), self.number,
                                                     code_of(PxiDirection, direction))


class SampleClock:
    """Sample clock ``number`` (1 to 4) and its source (a ``VEXLO_SAMPLE_CLK_*`` code)."""

    __slots__ = ("_module", "number")

    def __init__(self, module: "Module", number: int) -> None:
        self._module = module
        self.number = number

    @property
    def source(self) -> int:
        value = ViUInt16()
        self._module.library.Vexlo_QuerySampleClockSource(self._module._checked(), self.number, byref(value))
        return value.value

    @source.setter
    def source(self, code: int) -> None:
        self._module.library.Vexlo_ConfigSampleClockSource(self._module._checked(), self.number,
                                                           u16(code, "sample clock source"))


class Trigger:
    """The module's software trigger and its PXI trigger lines."""

    __slots__ = ("_module", "lines")

    def __init__(self, module: "Module") -> None:
        self._module = module
        self.lines: Numbered[PxiLine] = Numbered([PxiLine(module, n) for n in range(c.VEXLO_PXI_LINE_COUNT)], 0)

    def force(self, mask: int = c.VEXLO_FORCE_SOFTWARE) -> None:
        """Fires the software trigger (``mask`` 1 to 3; bit 0 is the source ``VEXLO_TRIG_SOFTWARE``)."""
        self._module.library.Vexlo_ForceTrigger(self._module._checked(), u16(mask, "trigger mask"))


class DigitalPort:
    """Digital I/O port ``number`` (1 or 2) of four lines."""

    __slots__ = ("_module", "number")

    def __init__(self, module: "Module", number: int) -> None:
        self._module = module
        self.number = number

    @property
    def direction(self) -> Union[DioDirection, int]:
        """``"input"`` or ``"output"``."""
        value = ViUInt16()
        self._module.library.Vexlo_QueryDigitalIODirection(self._module._checked(), self.number, byref(value))
        return member_of(DioDirection, value.value)

    @direction.setter
    def direction(self, direction: Union[DioDirection, str]) -> None:
        self._module.library.Vexlo_ConfigDigitalIODirection(self._module._checked(), self.number,
                                                            code_of(DioDirection, direction))

    @property
    def lines(self) -> tuple[int, ...]:
        """The four lines, 0 or 1 each (line 1 first)."""
        values = (ViUInt16 * c.VEXLO_DIO_LINES_PER_PORT)()
        self._module.library.Vexlo_QueryDigitalIOLines(self._module._checked(), self.number, values)
        return tuple(values)

    @lines.setter
    def lines(self, levels: Sequence[int]) -> None:
        levels = exactly(levels, c.VEXLO_DIO_LINES_PER_PORT, "lines")
        values = (ViUInt16 * c.VEXLO_DIO_LINES_PER_PORT)(*(u16(v, "line level") for v in levels))
        self._module.library.Vexlo_ConfigDigitalIOLines(self._module._checked(), self.number, values)
