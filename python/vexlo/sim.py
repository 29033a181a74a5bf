"""The simulated chassis and its modules, from Python: power cycles, faults, register peek and poke, flash
presets, the access trace, and the scope (a channel's output over time as NumPy arrays).

It drives the simulated VISA that the driver runs on by default, through ``libvexlo_simctl.so``; with a real
VISA library in front of the simulated one these controls act on a chassis the driver does not see. With
``VEXLO_SIM_STATE`` set (as for the ``vexlo`` tool) the simulated modules keep their state between processes,
so a Python session and the tool see one module.

::

    import vexlo, vexlo.sim

    vexlo.sim.reset()
    with vexlo.open(vexlo.sim.DEFAULT_RESOURCE) as module:
        module.channels[1].dc_level = 5.0
        trace = vexlo.sim.module().scope(channels=[1], duration=1e-3)
        trace.plot()  # with Matplotlib installed
"""

from __future__ import annotations

import ctypes
import enum
import operator
from ctypes import byref, c_double, c_int, c_int16, c_int32, c_uint16, c_uint32, c_uint64, c_char_p
from dataclasses import dataclass
from typing import TYPE_CHECKING, Any, Iterable, NamedTuple, Optional, Union

from . import _loader, capi
from ._values import boolean, i16, real

if TYPE_CHECKING:
    import numpy

DEFAULT_RESOURCE = "PXI0::CHASSIS1::SLOT2::INSTR"
DEFAULT_SLOT = 2
SECOND_MODULE_SLOT = 3  # a second module of the same kind
WRONG_VENDOR_SLOT = 4  # another maker's device with our model code
WRONG_MODEL_SLOT = 5  # our vendor id, another model
NO_WAVEFORM_SLOT = 6  # our module, built without waveform memory


def resource(slot: int) -> str:
    """The resource name of the module in a slot."""
    return f"PXI0::CHASSIS1::SLOT{slot}::INSTR"


class Op(enum.IntEnum):
    """The VISA calls of the trace and of faults."""

    OPEN_DEFAULT_RM = 0
    OPEN = 1
    CLOSE = 2
    GET_ATTRIBUTE = 3
    IN32 = 4
    OUT32 = 5


class FaultScope(enum.IntEnum):
    ANY_CALL = 0
    REGISTER_ACCESS = 1
    OP = 2


class SimulatorError(RuntimeError):
    """A control of the simulated chassis was refused (no module in that slot, a channel outside 1..16)."""


_PROTOTYPES: dict[str, list[Any]] = {
    "vexlo_simctl_reset_chassis": [],
    "vexlo_simctl_power_cycle": [c_int16],
    "vexlo_simctl_mark_initialised": [c_int16],
    "vexlo_simctl_peek": [c_int16, c_uint32, ctypes.POINTER(c_uint32)],
    "vexlo_simctl_poke": [c_int16, c_uint32, c_uint32],
    "vexlo_simctl_fail_call": [c_uint64, c_int32],
    "vexlo_simctl_add_fault": [c_int, c_int, c_int, c_uint64, c_uint64, c_int32, c_int],
    "vexlo_simctl_clear_faults": [],
    "vexlo_simctl_override_pci_id": [c_int16, c_int, c_uint32],
    "vexlo_simctl_set_output_error": [c_int16, c_uint16, c_double],
    "vexlo_simctl_stick_memory_data_line": [c_int16, ctypes.c_uint, c_int],
    "vexlo_simctl_flip_memory_bit": [c_int16, c_uint32, ctypes.c_uint],
    "vexlo_simctl_clear_memory_faults": [c_int16],
    "vexlo_simctl_erase_data_flash": [c_int16],
    "vexlo_simctl_erase_identity_flash": [c_int16],
    "vexlo_simctl_trace_enable": [c_int],
    "vexlo_simctl_trace_clear": [],
    "vexlo_simctl_trace_size": [ctypes.POINTER(c_uint64)],
    "vexlo_simctl_trace_entry": [c_uint64, ctypes.POINTER(c_int), ctypes.POINTER(c_uint64),
                                 ctypes.POINTER(c_uint32), ctypes.POINTER(c_int32), ctypes.POINTER(c_double)],
    "vexlo_simctl_violation_count": [c_int16, ctypes.POINTER(c_uint64)],
    "vexlo_simctl_violation": [c_int16, c_uint64, c_char_p, c_uint64],
    "vexlo_simctl_clear_violations": [c_int16],
    "vexlo_simctl_open_session_count": [ctypes.POINTER(c_uint64)],
    "vexlo_simctl_state_error": [c_char_p, c_uint64],
    "vexlo_simctl_now": [ctypes.POINTER(c_double)],
    "vexlo_simctl_dc_output": [c_int16, c_uint16, ctypes.POINTER(c_double)],
    "vexlo_simctl_sample_output": [c_int16, c_uint16, c_double, c_double, c_uint64, ctypes.POINTER(c_double)],
    "vexlo_simctl_last_trigger": [c_int16, c_uint16, ctypes.POINTER(c_int), ctypes.POINTER(c_double)],
    "vexlo_simctl_read_samples": [c_int16, c_uint16, c_uint32, c_uint32, ctypes.POINTER(c_uint16)],
}


def _integer_range(ctype: Any) -> Optional[tuple[int, int]]:
    if not (isinstance(ctype, type) and issubclass(ctype, ctypes._SimpleCData)) or ctype._type_ not in "bBhHiIlLqQ":
        return None
    bits = 8 * ctypes.sizeof(ctype)
    return (-(1 << (bits - 1)), (1 << (bits - 1)) - 1) if ctype(-1).value < 0 else (0, (1 << bits) - 1)


def _width_checked(fn: Any, argtypes: list[Any]) -> Any:
    """fn, refusing an integer that does not fit its C parameter (ctypes would wrap it: slot 65538 would be
    slot 2) and a real parameter given a text or a bool, as the main layer refuses them."""
    ranges = [_integer_range(t) for t in argtypes]
    reals = [t is c_double for t in argtypes]

    def call(*args: Any) -> Any:
        for i, (arg, bounds, is_real) in enumerate(zip(args, ranges, reals)):
            if bounds is not None:
                value = operator.index(arg)
                if not bounds[0] <= value <= bounds[1]:
                    raise OverflowError(f"{fn.__name__}: argument {i + 1} ({value}) does not fit its C type")
            elif is_real:
                real(arg, f"{fn.__name__}: argument {i + 1}")
        return fn(*args)

    call.__name__ = fn.__name__
    return call


class _Control:
    """The control library with its functions declared; a refused control raises SimulatorError."""

    def __init__(self) -> None:
        # The driver first: the control library must join the simulated VISA the driver already uses.
        self.cdll = _loader.load_side_library(_loader.SIMCTL_FILE, capi.library().cdll)
        for name, argtypes in _PROTOTYPES.items():
            fn = getattr(self.cdll, name)
            fn.argtypes = argtypes
            fn.restype = c_int
            fn.errcheck = self._check
            setattr(self, name[len("vexlo_simctl_"):], _width_checked(fn, argtypes))

    @staticmethod
    def _check(result: int, func: Any, args: tuple[Any, ...]) -> int:
        if result != 0:
            raise SimulatorError(f"{func.__name__}{tuple(a for a in args if isinstance(a, (int, float)))} refused")
        return result

    def __getattr__(self, name: str) -> Any:
        raise AttributeError(name)


_control: Optional[_Control] = None


def control() -> Any:
    """The loaded control library (functions without the ``vexlo_simctl_`` prefix)."""
    global _control
    if _control is None:
        _control = _Control()
    return _control


# ---- The chassis ----


def reset() -> None:
    """Back to the default population: factory modules powered up, every VISA session closed, no faults, an
    empty trace that is off. Close every module first: their sessions do not survive it."""
    control().reset_chassis()


def fail_call(k: int, status: int) -> None:
    """The k-th VISA call from now (1 = the next one) returns ``status``: an error status leaves the call
    without effect, a warning status lets it take effect and returns the warning."""
    control().fail_call(k, status)


def add_fault(status: int, *, op: Optional[Op] = None, register_access: bool = False, offset: Optional[int] = None,
              skip: int = 0, persistent: bool = False) -> None:
    """Fails matching VISA calls with ``status``: calls of one ``op``, or every register access, or (neither)
    any call; optionally only at one register ``offset``; after ``skip`` matching calls pass; once, or on every
    later matching call when ``persistent``."""
    if op is not None:
        scope = FaultScope.OP
    elif register_access:
        scope = FaultScope.REGISTER_ACCESS
    else:
        scope = FaultScope.ANY_CALL
    control().add_fault(int(scope), int(op if op is not None else Op.IN32), offset is not None, offset or 0, skip,
                        status, persistent)


def clear_faults() -> None:
    control().clear_faults()


def open_session_count() -> int:
    """VISA sessions open now: resource managers and instruments."""
    count = c_uint64()
    control().open_session_count(byref(count))
    return count.value


def state_error() -> str:
    """Why the simulated modules' state (``VEXLO_SIM_STATE``) could not last be loaded or saved, or ``""``. A
    failed save also fails the resource manager's close (:class:`vexlo.VexloError` from closing the module that
    opened it)."""
    text = ctypes.create_string_buffer(1024)
    control().state_error(text, len(text))
    return text.value.decode("utf-8", "replace")


def now() -> float:
    """The simulation clock, in seconds."""
    seconds = c_double()
    control().now(byref(seconds))
    return seconds.value


# ---- The trace ----


class Access(NamedTuple):
    """One VISA call as the simulated VISA saw it."""

    op: Op
    offset: int  # register byte offset (In32/Out32) or the attribute (GetAttribute)
    value: int
    status: int
    time: float  # seconds on the simulation clock


def trace_enabled(on: bool) -> None:
    """Records VISA calls, or stops recording. Off until asked for (a long-running program would keep every
    call); :func:`trace` refuses to read it while it is off."""
    control().trace_enable(1 if boolean(on, "on") else 0)


def clear_trace() -> None:
    control().trace_clear()


def trace() -> list[Access]:
    """Every VISA call recorded since the last reset or clear, in order. Raises SimulatorError while the trace is
    off (an empty list would read as "no calls")."""
    ctl = control()
    size = c_uint64()
    try:
        ctl.trace_size(byref(size))
    except SimulatorError:
        raise SimulatorError("the access trace is off: call vexlo.sim.trace_enabled(True) before the calls") from None
    op, offset, value, status, time = c_int(), c_uint64(), c_uint32(), c_int32(), c_double()
    out = []
    for i in range(size.value):
        ctl.trace_entry(i, byref(op), byref(offset), byref(value), byref(status), byref(time))
        out.append(Access(Op(op.value), offset.value, value.value, status.value, time.value))
    return out


# ---- A module ----


@dataclass
class Scope:
    """Channels' outputs over time: ``time`` in seconds on the simulation clock, ``output[k]`` the levels of
    ``channels[k]`` (volts or amperes by each channel's output mode) at those instants."""

    time: "numpy.ndarray"
    channels: tuple[int, ...]
    output: "numpy.ndarray"

    def __getitem__(self, channel: int) -> "numpy.ndarray":
        """The levels of one channel."""
        return self.output[self.channels.index(channel)]

    def plot(self, ax: Any = None) -> Any:
        """Draws every channel against time, in milliseconds from the first instant; returns the axes.
        Needs Matplotlib."""
        try:
            import matplotlib.pyplot as plt
        except ImportError as error:
            raise ImportError("Scope.plot needs Matplotlib (apt install python3-matplotlib)") from error
        if ax is None:
            _, ax = plt.subplots()
        t = (self.time - self.time[0]) * 1e3 if len(self.time) else self.time
        for channel, levels in zip(self.channels, self.output):
            ax.plot(t, levels, label=f"channel {channel}")
        ax.set_xlabel("time (ms)")
        ax.set_ylabel("output (V or A)")
        ax.legend()
        return ax


class SimulatedModule:
    """The simulated module in a slot of the chassis."""

    def __init__(self, slot: int = DEFAULT_SLOT) -> None:
        self.slot = i16(slot, "slot")

    def __repr__(self) -> str:
        return f"<vexlo.sim.SimulatedModule slot {self.slot}>"

    @property
    def resource(self) -> str:
        return resource(self.slot)

    def power_cycle(self) -> None:
        """Every register to its power-up value and the waveform memory cleared; flash keeps its contents. The
        module forgets it was initialised: the next open runs the start-up sequence and the reset (about 1.3 s
        of pauses on the real clock)."""
        control().power_cycle(self.slot)

    def mark_initialised(self) -> None:
        """The module as an earlier open left it (started up, initialised): the next open skips the bring-up of
        the first open after power-up."""
        control().mark_initialised(self.slot)

    def peek(self, offset: int) -> int:
        """A BAR0 register's stored value, without side effects and without a trace entry."""
        value = c_uint32()
        control().peek(self.slot, offset, byref(value))
        return value.value

    def poke(self, offset: int, value: int) -> None:
        control().poke(self.slot, offset, value)

    def remove(self, pci_id: int = 0xFFFFFFFF) -> None:
        """PCI_ID reads another word from now on: 0xFFFFFFFF as for a removed module, or another module's."""
        control().override_pci_id(self.slot, 0, pci_id)

    def restore(self) -> None:
        """PCI_ID reads the module's own word again."""
        control().override_pci_id(self.slot, 1, 0)

    def set_output_error(self, channel: int, error: float) -> None:
        """Channel ``channel`` drives every level off by ``error`` volts or amperes (0 repairs it)."""
        control().set_output_error(self.slot, channel, error)

    def stick_memory_data_line(self, bit: int, level: bool) -> None:
        """Bit ``bit`` (0-63) of every waveform memory word reads back as ``level``."""
        control().stick_memory_data_line(self.slot, bit, 1 if boolean(level, "level") else 0)

    def flip_memory_bit(self, address: int, bit: int) -> None:
        """The waveform memory word at byte ``address`` reads back with bit ``bit`` (0-63) inverted."""
        control().flip_memory_bit(self.slot, address, bit)

    def clear_memory_faults(self) -> None:
        """Undoes the memory faults above (they are the hardware's: a power cycle keeps them)."""
        control().clear_memory_faults(self.slot)

    def erase_data_flash(self) -> None:
        """No identity texts and no calibration records: the next open warns of default calibration."""
        control().erase_data_flash(self.slot)

    def erase_identity_flash(self) -> None:
        control().erase_identity_flash(self.slot)

    @property
    def violations(self) -> list[str]:
        """Register misuse the module saw (unknown, misaligned, read-only or write-only registers)."""
        ctl = control()
        count = c_uint64()
        ctl.violation_count(self.slot, byref(count))
        text = ctypes.create_string_buffer(512)
        out = []
        for i in range(count.value):
            ctl.violation(self.slot, i, text, len(text))
            out.append(text.value.decode("utf-8", "replace"))
        return out

    def clear_violations(self) -> None:
        control().clear_violations(self.slot)

    def dc_output(self, channel: int) -> float:
        """The level the DC code of channel ``channel`` gives through its analog hardware, in the range selected
        now (the channel drives it once a trigger latched it)."""
        level = c_double()
        control().dc_output(self.slot, channel, byref(level))
        return level.value

    def samples(self, channel: int, count: int, first: int = 0) -> "numpy.ndarray":
        """The DAC codes (uint16) of samples ``first`` to ``first + count - 1`` of the channel's waveform region,
        as playback reads them. Needs NumPy."""
        import numpy as np

        codes = np.empty(count, dtype=np.uint16)
        control().read_samples(self.slot, channel, first, count, codes.ctypes.data_as(ctypes.POINTER(c_uint16)))
        return codes

    def last_trigger(self, channel: int) -> Optional[float]:
        """When the channel last latched a trigger (seconds on the simulation clock), None if not since
        power-up."""
        triggered, time = c_int(), c_double()
        control().last_trigger(self.slot, channel, byref(triggered), byref(time))
        return time.value if triggered.value else None

    def scope(self, channels: Iterable[int] = range(1, 17), duration: float = 1e-3, points: int = 1000,
              start: Union[float, str] = "trigger") -> Scope:
        """What ``channels`` drive at their terminals at ``points`` instants over ``duration`` seconds: the DC
        level or waveform sample each channel's playback holds, latched at its last trigger, through its analog
        hardware; 0 while a channel's output relay is open. Needs NumPy.

        ``start``: ``"trigger"`` (the latest last trigger of these channels, or now when none was triggered
        since power-up; the first instant falls a thousandth of a step after it, so that it shows the sample
        that starts there), ``"now"``, or a time in seconds on the simulation clock."""
        try:
            import numpy as np
        except ImportError as error:
            raise ImportError("the scope needs NumPy (apt install python3-numpy)") from error
        chosen = tuple(int(ch) for ch in channels)
        if points < 1 or duration < 0:
            raise ValueError("the scope takes at least one point over a duration of 0 or more")
        interval = duration / points
        if start == "trigger":
            triggers = [t for t in (self.last_trigger(ch) for ch in chosen) if t is not None]
            t0 = max(triggers) + interval * 1e-3 if triggers else now()
        elif start == "now":
            t0 = now()
        elif isinstance(start, str):
            raise ValueError(f"start is 'trigger', 'now' or a time in seconds, not {start!r}")
        else:
            t0 = float(start)
        time = t0 + interval * np.arange(points, dtype=np.float64)
        output = np.empty((len(chosen), points), dtype=np.float64)
        ctl = control()
        target = ctypes.POINTER(c_double)
        for row, channel in zip(output, chosen):
            ctl.sample_output(self.slot, channel, t0, interval, points, row.ctypes.data_as(target))
        return Scope(time, chosen, output)


def module(slot: int = DEFAULT_SLOT) -> SimulatedModule:
    """The simulated module in ``slot`` (the default module unless named)."""
    return SimulatedModule(slot)
