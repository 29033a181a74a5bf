"""Sessions on modules: the resource manager, :func:`open` and :class:`Module`."""

from __future__ import annotations

import ctypes
import warnings
import weakref
from ctypes import byref
from dataclasses import dataclass
from types import TracebackType
from typing import TYPE_CHECKING, Any, Callable, Optional, Sequence, Union

from . import capi
from . import constants as c
from . import _locking
from ._values import boolean, exactly, identity_text, real, text_argument, u16, u32
from .capi import ModuleSessionPtr, ViInt16, ViReal64, ViSession, ViUInt16, ViUInt32
from .channel import Channel
from .errors import ModuleClosedError, VexloError, VisaError
from .timing import DigitalPort, Numbered, SampleClock, Trigger

if TYPE_CHECKING:
    import os

ResourceName = Union[str, bytes]


@dataclass(frozen=True)
class Identity:
    """What a module says about itself: the texts from its flash, its FPGA and driver revisions, its slot."""

    serial_number: str
    board_revision: str
    calibration_date: str
    fpga_revision: str
    driver_revision: str
    slot: int


@dataclass(frozen=True)
class Calibration:
    """Sixteen coefficients per kind, element ``n - 1`` for channel ``n``."""

    voltage_gain: tuple[float, ...]
    voltage_offset: tuple[float, ...]
    current_gain: tuple[float, ...]
    current_offset: tuple[float, ...]


def _text(buffer: "ctypes.Array[ctypes.c_char]") -> str:
    # Flash texts may hold any byte (an erased field reads 0xFF): decoded one byte to one character.
    return buffer.value.decode("latin-1")


class ResourceManager:
    """A VISA default resource manager, for opening several modules through one; :func:`open` makes its own
    when none is given."""

    def __init__(self, library: Optional[capi.Library] = None) -> None:
        self.library = library if library is not None else capi.library()
        session = ViSession()
        self.library.Vexlo_OpenDefaultRM(byref(session))
        self.session: Optional[int] = session.value

    def open(self, resource: ResourceName, *, access_mode: int = 0, open_timeout: int = 0) -> "Module":
        """Opens a module through this resource manager (which stays open when the module is closed)."""
        return Module(resource, resource_manager=self, access_mode=access_mode, open_timeout=open_timeout)

    def close(self) -> None:
        """Closes the resource manager; modules opened through it should be closed first."""
        if self.session is not None:
            session, self.session = self.session, None
            self.library.Vexlo_CloseDefaultRM(session)

    def __enter__(self) -> "ResourceManager":
        return self

    def __exit__(self, kind: Optional[type], value: Optional[BaseException], tb: Optional[TracebackType]) -> None:
        self.close()


def _open_check(module: "weakref.ref[Module]") -> Callable[[], bool]:
    # A weak reference: the module's library must not keep the module alive (its collection closes it).
    def is_open() -> bool:
        m = module()
        return m is not None and m._handle is not None
    return is_open


class Module:
    """An open session on one module. Use it as a context manager, or call :meth:`close`.

    ``module.channels[1]`` to ``module.channels[16]`` are its channels; ``module.trigger`` its software trigger
    and PXI lines; ``module.sample_clocks[1..4]``, ``module.dio[1..2]`` its clocks and digital ports.

    Calls on one module are made one at a time: the driver takes no lock, so this layer holds a lock per module
    (shared by every :class:`Module` open on it) for each call, and across the calls of a property that reads
    and then writes. Threads may share a module; their calls take turns. Another process or a C caller in this
    process is not covered by the lock.
    """

    def __init__(self, resource: ResourceName, *, resource_manager: Optional[ResourceManager] = None,
                 access_mode: int = 0, open_timeout: int = 0, library: Optional[capi.Library] = None) -> None:
        self._handle: Optional[ctypes._Pointer] = None  # type: ignore[type-arg]
        # Shown in messages and repr only; the driver gets the bytes as they are.
        self.resource = (resource.decode("utf-8", "backslashreplace") if isinstance(resource, bytes)
                         else str(resource))
        own = resource_manager is None
        self._rm = ResourceManager(library) if resource_manager is None else resource_manager
        self._own_rm = own
        raw: capi.Library = self._rm.library
        try:
            with _locking.every_module():
                self._handle = self._open(raw, text_argument(resource, "resource name"), access_mode, open_timeout)
                slot = ViInt16()
                raw.Vexlo_QuerySlotNumber(self._handle, byref(slot))
        except BaseException:
            if self._handle is not None:
                handle, self._handle = self._handle, None
                raw.Vexlo_Close(handle)
            if own:
                self._rm.close()
            raise
        self._lock = _locking.module_lock(slot.value)
        self.library: Any = _locking.LockedLibrary(raw, self._lock, _open_check(weakref.ref(self)))
        self.channels: Numbered[Channel] = Numbered(
            [Channel(self, n) for n in range(1, c.VEXLO_CHANNEL_COUNT + 1)], 1)
        self.trigger = Trigger(self)
        self.sample_clocks: Numbered[SampleClock] = Numbered(
            [SampleClock(self, n) for n in range(1, c.VEXLO_SAMPLE_CLOCK_COUNT + 1)], 1)
        self.dio: Numbered[DigitalPort] = Numbered(
            [DigitalPort(self, n) for n in range(1, c.VEXLO_DIO_PORT_COUNT + 1)], 1)

    def _open(self, library: capi.Library, name: bytes, access_mode: int,
              open_timeout: int) -> ctypes._Pointer:  # type: ignore[type-arg]
        if self._rm.session is None:
            raise ValueError("the resource manager is closed")
        handle = ModuleSessionPtr()
        try:
            status = library.Vexlo_Open(self._rm.session, name, u32(access_mode, "access mode"),
                                        u32(open_timeout, "open timeout"), byref(handle))
        except VexloError:
            raise
        except BaseException:
            # A warning turned into an exception by the caller's filter: the session is open all the same.
            if handle:
                library.Vexlo_Close(handle)
            raise
        if not handle:
            # A warning from VISA's own open comes without a session.
            raise VisaError(status, "Vexlo_Open", detail="no session was opened")
        return handle

    # ---- Lifetime ----

    @property
    def closed(self) -> bool:
        return self._handle is None

    def _checked(self):  # type: ignore[no-untyped-def]
        handle = self._handle
        if handle is None:
            raise ModuleClosedError()
        return handle

    def close(self) -> None:
        """Closes the session (the module keeps its state) and the resource manager :func:`open` made."""
        try:
            lock = getattr(self, "_lock", None)
            if lock is not None:
                # After any call another thread is making on this module, and before the next one.
                with lock:
                    handle, self._handle = self._handle, None
                    if handle is not None:
                        self.library.unlocked.Vexlo_Close(handle)
        finally:
            if self._own_rm:
                self._rm.close()

    def __enter__(self) -> "Module":
        return self

    def __exit__(self, kind: Optional[type], value: Optional[BaseException], tb: Optional[TracebackType]) -> None:
        self.close()

    def __del__(self) -> None:
        if getattr(self, "_handle", None) is not None:
            warnings.warn(f"unclosed vexlo module {self.resource}", ResourceWarning, stacklevel=2)
            try:
                self.close()
            except Exception:  # noqa: BLE001 - nothing to report to at collection time
                pass

    def __repr__(self) -> str:
        state = "closed" if self._handle is None else "open"
        return f"<vexlo.Module {self.resource} ({state})>"

    # ---- Identity and status ----

    def _text_query(self, function: str, size: int) -> str:
        buffer = ctypes.create_string_buffer(size)
        getattr(self.library, function)(self._checked(), buffer)
        return _text(buffer)

    @property
    def serial_number(self) -> str:
        return self._text_query("Vexlo_QuerySerialNumber", c.VEXLO_SERIAL_NUMBER_SIZE)

    @property
    def board_revision(self) -> str:
        return self._text_query("Vexlo_QueryBoardRevision", c.VEXLO_REVISION_SIZE)

    @property
    def calibration_date(self) -> str:
        return self._text_query("Vexlo_QueryCalibrationDate", c.VEXLO_REVISION_SIZE)

    @property
    def fpga_revision(self) -> str:
        return self._text_query("Vexlo_QueryFPGARevision", c.VEXLO_REVISION_SIZE)

    @property
    def driver_revision(self) -> str:
        return self._text_query("Vexlo_QueryDriverRevision", c.VEXLO_REVISION_SIZE)

    @property
    def slot(self) -> int:
        value = ViInt16()
        self.library.Vexlo_QuerySlotNumber(self._checked(), byref(value))
        return value.value

    @property
    def identity(self) -> Identity:
        """All identity texts and the slot, queried now."""
        return Identity(self.serial_number, self.board_revision, self.calibration_date, self.fpga_revision,
                        self.driver_revision, self.slot)

    @property
    def status(self) -> int:
        """The module's status word (MODULE_STATUS) as read now."""
        value = ViUInt32()
        self.library.Vexlo_QueryModuleStatus(self._checked(), byref(value))
        return value.value

    @property
    def visa_session(self) -> int:
        """The VISA instrument session of this module, for direct VISA calls."""
        value = ViSession()
        self.library.Vexlo_QueryVisaInstrHandler(self._checked(), byref(value))
        return value.value

    # ---- Relays of all channels ----

    @property
    def connections(self) -> tuple[bool, ...]:
        """The 16 output relays, channel 1 first (True: closed)."""
        states = (ViUInt16 * c.VEXLO_CHANNEL_COUNT)()
        self.library.Vexlo_QueryMultiChOutputConnect(self._checked(), states)
        return tuple(s == c.VEXLO_CONNECTED for s in states)

    @connections.setter
    def connections(self, states: Sequence[bool]) -> None:
        states = exactly(states, c.VEXLO_CHANNEL_COUNT, "connections")
        codes = (ViUInt16 * c.VEXLO_CHANNEL_COUNT)(
            *(c.VEXLO_CONNECTED if boolean(s, "connections") else c.VEXLO_DISCONNECTED for s in states))
        self.library.Vexlo_MultiChOutputConnect(self._checked(), codes)

    # ---- Clocks ----

    @property
    def system_clock_source(self) -> int:
        """The system clock source, 0 to 2; a change is refused while any channel runs."""
        value = ViUInt16()
        self.library.Vexlo_QuerySystemClockSource(self._checked(), byref(value))
        return value.value

    @system_clock_source.setter
    def system_clock_source(self, source: int) -> None:
        self.library.Vexlo_ConfigClkSource(self._checked(), u16(source, "clock source"))

    @property
    def front_clock_io(self) -> int:
        """The state of the front clock connector, 0 or 1."""
        value = ViUInt16()
        self.library.Vexlo_QueryFrontClkIO(self._checked(), byref(value))
        return value.value

    @front_clock_io.setter
    def front_clock_io(self, state: int) -> None:
        self.library.Vexlo_ConfigFrontClkIO(self._checked(), u16(state, "front clock state"))

    # ---- Maintenance ----

    def reset(self) -> None:
        """Puts the module into its default state (DC 0 V, relays open, default routing, playback, clocks)."""
        self.library.Vexlo_Reset(self._checked())

    def selftest(self, extended: bool = False) -> bool:
        """Resets the module and tests its waveform memory; ``extended`` also tests every memory word and drives
        and measures test levels on every channel (seconds to minutes). True when the test passed. The reset
        at its start makes stored waveforms and settings go."""
        result = ViInt16(c.VEXLO_SELFTEST_FAILED)
        function = (self.library.Vexlo_PerformExtendedSelfTest if boolean(extended, "extended")
                    else self.library.Vexlo_PerformSelfTest)
        function(self._checked(), byref(result))
        return result.value == c.VEXLO_SELFTEST_PASSED

    def write_board_information(self, serial_number: str, board_revision: str) -> None:
        """Stores the serial number (up to 20 characters) and board revision (up to 8) in flash. Both must be
        printable ASCII (space to ``~``), as the module keeps them; anything else raises ValueError."""
        serial = identity_text(serial_number, c.VEXLO_SERIAL_NUMBER_SIZE - 1, "serial number")
        revision = identity_text(board_revision, None, "board revision")
        self.library.Vexlo_ConfigBoardInformation(self._checked(), serial, revision)

    def write_calibration_date(self, date: str) -> None:
        """Stores the calibration date in flash (printable ASCII, of the date form the driver checks)."""
        self.library.Vexlo_ConfigCalibrationDate(self._checked(),
                                                 identity_text(date, None, "calibration date"))

    def write_fpga_image(self, path: Union[str, bytes, "os.PathLike[str]"]) -> None:
        """Programs the FPGA image file into the module's configuration flash (minutes on hardware)."""
        self.library.Vexlo_WriteFpgaBits(self._checked(), text_argument(path, "path"))

    def apply_calibration_corrections(self, voltage_gain: Sequence[float], voltage_offset: Sequence[float],
                                      current_gain: Sequence[float], current_offset: Sequence[float]) -> Calibration:
        """Composes measured corrections (16 per kind: measured = gain x requested + offset) with the present
        coefficients, checks and stores them; returns the coefficients as the driver left them."""
        Array = ViReal64 * c.VEXLO_CHANNEL_COUNT
        arrays = [Array(*(real(v, what) for v in exactly(values, c.VEXLO_CHANNEL_COUNT, what)))
                  for values, what in ((voltage_gain, "voltage_gain"), (voltage_offset, "voltage_offset"),
                                       (current_gain, "current_gain"), (current_offset, "current_offset"))]
        self.library.Vexlo_WriteCalCoefficients(self._checked(), *arrays)
        return Calibration(*(tuple(a) for a in arrays))


def open(resource: ResourceName, *, resource_manager: Optional[ResourceManager] = None, access_mode: int = 0,
         open_timeout: int = 0, library: Optional[capi.Library] = None) -> Module:  # noqa: A001 - vexlo.open
    """Opens a module by its VISA resource name, e.g. ``"PXI0::CHASSIS1::SLOT2::INSTR"``.

    A resource manager is opened for the module (and closed with it) unless one is given. An open that has to
    use default calibration on some channel succeeds with a :class:`vexlo.CalibrationWarning`."""
    return Module(resource, resource_manager=resource_manager, access_mode=access_mode,
                  open_timeout=open_timeout, library=library)
