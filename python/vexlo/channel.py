"""One output channel of a module: its DC level, output function and mode, relay, waveform, playback and trigger.

Every property reads the module's registers through the driver when it is read, and writes them when it is
set: the module is the only state, nothing is cached here.
"""

from __future__ import annotations

from ctypes import byref
from typing import TYPE_CHECKING, NamedTuple, Union

from . import constants as c
from ._buffer import SampleBuffer, Samples
from ._values import (OutputFunction, OutputMode, PlaybackMode, boolean, code_of, i16, member_of, real,
                      text_argument, u16, u32)
from .capi import ViInt32, ViReal64, ViUInt16, ViUInt32
from .errors import ModuleClosedError

if TYPE_CHECKING:
    import os

    from .module import Module


class Playback(NamedTuple):
    """How a channel plays its waveform: the mode, the repetitions of counted mode (also kept in continuous
    mode) and the sample period in microseconds."""

    mode: Union[PlaybackMode, int]
    repeat_count: int
    sample_period_us: float


class TriggerSource(NamedTuple):
    """The trigger sources a channel listens to (a mask of ``VEXLO_TRIG_*`` bits) and its trigger flag."""

    mask: int
    flag: bool


class Channel:
    """Channel ``number`` (1 to 16) of a module; get it as ``module.channels[number]``."""

    __slots__ = ("_module", "_lib", "number")

    def __init__(self, module: "Module", number: int) -> None:
        self._module = module
        self._lib = module.library
        self.number = number

    def __repr__(self) -> str:
        return f"<vexlo.Channel {self.number} of {self._module.resource}>"

    def _handle(self):  # type: ignore[no-untyped-def]
        handle = self._module._handle
        if handle is None:
            raise ModuleClosedError(function=None)
        return handle

    # ---- DC level ----

    @property
    def dc_level(self) -> float:
        """The calibrated DC level in volts or amperes, as the channel's output mode says."""
        level = ViReal64()
        self._lib.Vexlo_QueryDcAmplitude(self._handle(), self.number, byref(level))
        return level.value

    @dc_level.setter
    def dc_level(self, level: float) -> None:
        handle = self._module._handle
        if handle is None:
            raise ModuleClosedError()
        self._lib.Vexlo_ConfigureDcAmplitude(handle, self.number, real(level, "dc_level"))

    # ---- Output function, mode and relay ----

    def _output(self) -> tuple[int, int]:
        function, mode = ViUInt16(), ViUInt16()
        self._lib.Vexlo_QueryOutputFunction(self._handle(), self.number, byref(function), byref(mode))
        return function.value, mode.value

    def configure_output(self, function: Union[OutputFunction, str], mode: Union[OutputMode, str]) -> None:
        """Selects the output function (``"dc"`` or ``"waveform"``) and mode (``"voltage"`` or ``"current"``)
        together; refused while the channel runs."""
        self._lib.Vexlo_ConfigOutputFunction(self._handle(), self.number, code_of(OutputFunction, function),
                                             code_of(OutputMode, mode))

    @property
    def output_function(self) -> Union[OutputFunction, int]:
        """``OutputFunction.DC`` or ``OutputFunction.WAVEFORM`` (compares equal to ``"dc"``, ``"waveform"``).
        Setting it keeps the output mode as the module holds it."""
        return member_of(OutputFunction, self._output()[0])

    @output_function.setter
    def output_function(self, function: Union[OutputFunction, str]) -> None:
        code = code_of(OutputFunction, function)
        with self._module._lock:  # the mode read and written back in one turn
            self._lib.Vexlo_ConfigOutputFunction(self._handle(), self.number, code, self._output()[1])

    @property
    def output_mode(self) -> Union[OutputMode, int]:
        """``OutputMode.VOLTAGE`` or ``OutputMode.CURRENT`` (compares equal to ``"voltage"``, ``"current"``).
        Setting it keeps the output function as the module holds it."""
        return member_of(OutputMode, self._output()[1])

    @output_mode.setter
    def output_mode(self, mode: Union[OutputMode, str]) -> None:
        code = code_of(OutputMode, mode)
        with self._module._lock:  # the function read and written back in one turn
            self._lib.Vexlo_ConfigOutputFunction(self._handle(), self.number, self._output()[0], code)

    @property
    def connected(self) -> bool:
        """Whether the output relay is closed."""
        state = ViUInt16()
        self._lib.Vexlo_QuerySingleChOutputConnect(self._handle(), self.number, byref(state))
        return state.value == c.VEXLO_CONNECTED

    @connected.setter
    def connected(self, on: bool) -> None:
        state = c.VEXLO_CONNECTED if boolean(on, "connected") else c.VEXLO_DISCONNECTED
        self._lib.Vexlo_SingleChOutputConnect(self._handle(), self.number, state)

    def connect(self) -> None:
        """Closes the output relay (the module's 1 ms connect sequence)."""
        self.connected = True

    def disconnect(self) -> None:
        """Opens the output relay; a running channel stops."""
        self.connected = False

    @property
    def status(self) -> int:
        """The channel's state as the module reports it: 0, 1 or 2."""
        value = ViInt32()
        self._lib.Vexlo_QueryChannelStatus(self._handle(), i16(self.number, "channel"), byref(value))
        return value.value

    # ---- Waveforms ----

    def waveform(self, samples: Samples) -> None:
        """Stores a waveform of 1 to 1,048,576 samples, in volts or amperes by the channel's output mode.

        A NumPy float64 array or any other C-contiguous float64 buffer is passed to the driver in place, without
        a copy; a list or other sequence of real numbers is copied once. Refused while the channel runs."""
        handle = self._handle()
        with SampleBuffer(samples) as buffer:
            self._lib.Vexlo_WaveformSetData(handle, self.number, u32(buffer.count, "sample count"),
                                            buffer.pointer)

    def waveform_from_file(self, path: Union[str, bytes, "os.PathLike[str]"], count: int) -> None:
        """Stores the first ``count`` values of a text file (numbers separated by commas or white space)."""
        self._lib.Vexlo_WaveformCreateFromFile(self._handle(), self.number, text_argument(path, "path"),
                                               u32(count, "count"))

    def delete_waveform(self) -> None:
        """Clears the start of the channel's waveform memory; refused while any channel of the module runs."""
        self._lib.Vexlo_WaveformDelete(self._handle(), self.number)

    def _standard(self, shape: int, frequency: float, amplitude: float, offset: float, phase: float,
                  duty_cycle: float) -> None:
        self._lib.Vexlo_ConfigWaveform(self._handle(), self.number, shape, real(frequency, "frequency"),
                                       real(amplitude, "amplitude"), real(offset, "offset"), real(phase, "phase"),
                                       real(duty_cycle, "duty_cycle"))

    def sine(self, frequency: float, amplitude: float, offset: float, phase: float = 0.0) -> None:
        """Stores one period of a sine and sets the sample period for ``frequency`` (1 Hz to 50 kHz).
        ``amplitude`` is peak to peak and ``offset`` the centre, in volts or amperes; ``phase`` in degrees."""
        self._standard(c.VEXLO_SHAPE_SINE, frequency, amplitude, offset, phase, 50.0)

    def square(self, frequency: float, amplitude: float, offset: float, phase: float = 0.0,
               duty_cycle: float = 50.0) -> None:
        """Stores one period of a square wave, high for ``duty_cycle`` percent (20 to 80) of the period."""
        self._standard(c.VEXLO_SHAPE_SQUARE, frequency, amplitude, offset, phase, duty_cycle)

    def triangle(self, frequency: float, amplitude: float, offset: float, phase: float = 0.0) -> None:
        """Stores one period of a triangle wave."""
        self._standard(c.VEXLO_SHAPE_TRIANGLE, frequency, amplitude, offset, phase, 50.0)

    @property
    def playback(self) -> Playback:
        """The playback settings; set them with :meth:`configure_playback`."""
        mode, count, period = ViUInt16(), ViUInt32(), ViReal64()
        self._lib.Vexlo_QueryWaveformPlayback(self._handle(), self.number, byref(mode), byref(count),
                                              byref(period))
        return Playback(member_of(PlaybackMode, mode.value), count.value, period.value)

    def configure_playback(self, mode: Union[PlaybackMode, str] = PlaybackMode.CONTINUOUS, repeat_count: int = 1,
                           sample_period_us: float = 2.0) -> None:
        """Continuous or counted playback (``repeat_count`` 1 to 10000 times), ``sample_period_us`` 2 to 512 us
        (rounded to an even number of microseconds)."""
        self._lib.Vexlo_ConfigWaveformPlayback(self._handle(), self.number, code_of(PlaybackMode, mode),
                                               u32(repeat_count, "repeat count"),
                                               real(sample_period_us, "sample_period_us"))

    # ---- Trigger ----

    @property
    def trigger_source(self) -> TriggerSource:
        """The sources the channel starts on; set them with :meth:`configure_trigger`."""
        mask, flag = ViUInt16(), ViUInt16()
        self._lib.Vexlo_QueryTrigSource(self._handle(), self.number, byref(mask), byref(flag))
        return TriggerSource(mask.value, bool(flag.value))

    def configure_trigger(self, source: int = c.VEXLO_TRIG_SOFTWARE, flag: bool = False) -> None:
        """Listens to the sources of ``source``, a mask of ``VEXLO_TRIG_*`` bits (0x001 to 0x7FF)."""
        self._lib.Vexlo_ConfigTrigSource(self._handle(), self.number, u16(source, "trigger source"),
                                         1 if boolean(flag, "flag") else 0)

    def initiate(self) -> None:
        """Starts the channel (closing its relay first if needed); a trigger then starts the playback."""
        self._lib.Vexlo_InitiateTrigger(self._handle(), self.number)

    def abort(self) -> None:
        """Stops the channel."""
        self._lib.Vexlo_AbortTrigger(self._handle(), self.number)

