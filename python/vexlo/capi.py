"""The thin layer: the 51 exports of ``libvexlo_fundamental.so`` under their C names, with their C types.

Each function takes and returns exactly what the C function does, through :mod:`ctypes`::

    from vexlo import capi
    rm = capi.ViSession()
    capi.Vexlo_OpenDefaultRM(ctypes.byref(rm))
    session = capi.ModuleSessionPtr()
    capi.Vexlo_Open(rm, b"PXI0::CHASSIS1::SLOT2::INSTR", 0, 0, ctypes.byref(session))

One status check serves them all: a negative status raises its :class:`vexlo.VexloError` subclass, a positive
one is reported through :mod:`warnings`, and the status is returned. Integer arguments are converted as C
converts them (a value too wide for its type wraps); the Pythonic layer checks widths before calling.

The library is loaded at the first use of a function, not at import. An export the loaded library does not
have (an older build) raises :class:`MissingExportError` when it is called.
"""

from __future__ import annotations

import ctypes
import sys
import threading
from ctypes import POINTER
from typing import Any, NamedTuple, Optional

from . import _loader, errors

# ---- The VISA types of the interface ----
ViUInt32 = ctypes.c_uint32
ViInt32 = ctypes.c_int32
ViUInt16 = ctypes.c_uint16
ViInt16 = ctypes.c_int16
ViChar = ctypes.c_char
ViReal64 = ctypes.c_double
ViString = ctypes.c_char_p
ViRsrc = ctypes.c_char_p
ViStatus = ctypes.c_int32
ViObject = ViUInt32
ViSession = ViObject
ViAccessMode = ViUInt32


class ModuleSession(ctypes.Structure):
    """The opaque session record; the library owns it from Vexlo_Open to Vexlo_Close."""


ModuleSessionPtr = POINTER(ModuleSession)

# Parameter types: pointers to the above. A caller's text buffer (ViChar*) is a pointer to characters, a text
# the library only reads (const ViChar*) a NUL-terminated byte string.
_Out = POINTER
ViCharBuffer = POINTER(ViChar)
ViConstString = ctypes.c_char_p


class Param(NamedTuple):
    name: str
    type: Any


class Prototype(NamedTuple):
    """One export: its name and its parameters in order; every export returns ViStatus."""

    name: str
    params: tuple[Param, ...]


def _p(name: str, ctype: Any) -> Param:
    return Param(name, ctype)


_S = _p("session", ModuleSessionPtr)
_CH = _p("channel", ViUInt16)

PROTOTYPES: tuple[Prototype, ...] = (
    # ---- Sessions ----
    Prototype("Vexlo_OpenDefaultRM", (_p("resourceManager", _Out(ViSession)),)),
    Prototype("Vexlo_CloseDefaultRM", (_p("resourceManager", ViSession),)),
    Prototype("Vexlo_Open", (_p("resourceManager", ViSession), _p("resourceName", ViRsrc),
                             _p("accessMode", ViAccessMode), _p("openTimeout", ViUInt32),
                             _p("session", _Out(ModuleSessionPtr)))),
    Prototype("Vexlo_Close", (_S,)),
    Prototype("Vexlo_QueryVisaInstrHandler", (_S, _p("instrument", _Out(ViSession)))),
    # ---- Identity and status ----
    Prototype("Vexlo_QuerySlotNumber", (_S, _p("slotNumber", _Out(ViInt16)))),
    Prototype("Vexlo_QuerySerialNumber", (_S, _p("serialNumber", ViCharBuffer))),
    Prototype("Vexlo_QueryBoardRevision", (_S, _p("boardRevision", ViCharBuffer))),
    Prototype("Vexlo_QueryCalibrationDate", (_S, _p("calibrationDate", ViCharBuffer))),
    Prototype("Vexlo_QueryFPGARevision", (_S, _p("fpgaRevision", ViCharBuffer))),
    Prototype("Vexlo_QueryDriverRevision", (_S, _p("driverRevision", ViCharBuffer))),
    Prototype("Vexlo_QueryModuleStatus", (_S, _p("status", _Out(ViUInt32)))),
    Prototype("Vexlo_QueryChannelStatus", (_S, _p("channel", ViInt16), _p("status", _Out(ViInt32)))),
    Prototype("Vexlo_ConfigBoardInformation", (_S, _p("serialNumber", ViConstString),
                                               _p("boardRevision", ViConstString))),
    Prototype("Vexlo_ConfigCalibrationDate", (_S, _p("calibrationDate", ViConstString))),
    Prototype("Vexlo_WriteFpgaBits", (_S, _p("path", ViConstString))),
    # ---- Analog output ----
    Prototype("Vexlo_WriteCalCoefficients", (_S, _p("vGain", _Out(ViReal64)), _p("vOffset", _Out(ViReal64)),
                                             _p("iGain", _Out(ViReal64)), _p("iOffset", _Out(ViReal64)))),
    Prototype("Vexlo_ConfigOutputFunction", (_S, _CH, _p("function", ViUInt16), _p("outputMode", ViUInt16))),
    Prototype("Vexlo_QueryOutputFunction", (_S, _CH, _p("function", _Out(ViUInt16)),
                                            _p("outputMode", _Out(ViUInt16)))),
    Prototype("Vexlo_SingleChOutputConnect", (_S, _CH, _p("state", ViUInt16))),
    Prototype("Vexlo_QuerySingleChOutputConnect", (_S, _CH, _p("state", _Out(ViUInt16)))),
    Prototype("Vexlo_MultiChOutputConnect", (_S, _p("states", _Out(ViUInt16)))),
    Prototype("Vexlo_QueryMultiChOutputConnect", (_S, _p("states", _Out(ViUInt16)))),
    Prototype("Vexlo_ConfigureDcAmplitude", (_S, _CH, _p("level", ViReal64))),
    Prototype("Vexlo_QueryDcAmplitude", (_S, _CH, _p("level", _Out(ViReal64)))),
    # ---- Waveforms ----
    Prototype("Vexlo_WaveformSetData", (_S, _CH, _p("count", ViUInt32), _p("data", _Out(ViReal64)))),
    Prototype("Vexlo_WaveformDelete", (_S, _CH)),
    Prototype("Vexlo_WaveformCreateFromFile", (_S, _CH, _p("fileName", ViConstString), _p("count", ViUInt32))),
    Prototype("Vexlo_ConfigWaveformPlayback", (_S, _CH, _p("playbackMode", ViUInt16), _p("repeatCount", ViUInt32),
                                               _p("samplePeriod", ViReal64))),
    Prototype("Vexlo_QueryWaveformPlayback", (_S, _CH, _p("playbackMode", _Out(ViUInt16)),
                                              _p("repeatCount", _Out(ViUInt32)),
                                              _p("samplePeriod", _Out(ViReal64)))),
    Prototype("Vexlo_ConfigWaveform", (_S, _CH, _p("shape", ViUInt16), _p("frequency", ViReal64),
                                       _p("amplitude", ViReal64), _p("offset", ViReal64), _p("phase", ViReal64),
                                       _p("dutyCycle", ViReal64))),
    # ---- Triggers, clocks and digital I/O ----
    Prototype("Vexlo_ConfigTrigSource", (_S, _CH, _p("triggerSource", ViUInt16), _p("triggerFlag", ViUInt16))),
    Prototype("Vexlo_QueryTrigSource", (_S, _CH, _p("triggerSource", _Out(ViUInt16)),
                                        _p("triggerFlag", _Out(ViUInt16)))),
    Prototype("Vexlo_ConfigPxiTriggers", (_S, _p("line", ViUInt16), _p("direction", ViUInt16))),
    Prototype("Vexlo_QueryPxiTriggers", (_S, _p("line", ViUInt16), _p("direction", _Out(ViUInt16)))),
    Prototype("Vexlo_ConfigSampleClockSource", (_S, _p("sampleClock", ViUInt16), _p("source", ViUInt16))),
    Prototype("Vexlo_QuerySampleClockSource", (_S, _p("sampleClock", ViUInt16), _p("source", _Out(ViUInt16)))),
    Prototype("Vexlo_InitiateTrigger", (_S, _CH)),
    Prototype("Vexlo_AbortTrigger", (_S, _CH)),
    Prototype("Vexlo_ForceTrigger", (_S, _p("triggerMask", ViUInt16))),
    Prototype("Vexlo_ConfigClkSource", (_S, _p("clockSource", ViUInt16))),
    Prototype("Vexlo_QuerySystemClockSource", (_S, _p("clockSource", _Out(ViUInt16)))),
    Prototype("Vexlo_ConfigFrontClkIO", (_S, _p("frontClkState", ViUInt16))),
    Prototype("Vexlo_QueryFrontClkIO", (_S, _p("frontClkState", _Out(ViUInt16)))),
    Prototype("Vexlo_ConfigDigitalIODirection", (_S, _p("port", ViUInt16), _p("direction", ViUInt16))),
    Prototype("Vexlo_QueryDigitalIODirection", (_S, _p("port", ViUInt16), _p("direction", _Out(ViUInt16)))),
    Prototype("Vexlo_ConfigDigitalIOLines", (_S, _p("port", ViUInt16), _p("lines", _Out(ViUInt16)))),
    Prototype("Vexlo_QueryDigitalIOLines", (_S, _p("port", ViUInt16), _p("lines", _Out(ViUInt16)))),
    # ---- Maintenance ----
    Prototype("Vexlo_Reset", (_S,)),
    Prototype("Vexlo_PerformSelfTest", (_S, _p("result", _Out(ViInt16)))),
    Prototype("Vexlo_PerformExtendedSelfTest", (_S, _p("result", _Out(ViInt16)))),
)

PROTOTYPES_BY_NAME: dict[str, Prototype] = {p.name: p for p in PROTOTYPES}
RESTYPE = ViStatus


class MissingExportError(NotImplementedError):
    """The loaded driver library lacks an export of the header (a build from before that export existed)."""


_VALUE_TYPES = (ViUInt16, ViInt16, ViUInt32, ViInt32, ViReal64)
_TEXT_TYPES = (ViConstString, ViRsrc)
_explaining = threading.local()


def _call_state(session: Any, channel: Optional[int]) -> tuple[int, Optional[list[int]]]:
    """The channel's output mode and the channels that run, read through the exports after a refusal (never
    instead of the call); what cannot be read stays unknown."""
    lib = library()
    mode = -1
    running: Optional[list[int]] = []
    if channel is not None and 1 <= channel <= 16:
        try:
            function, output_mode = ViUInt16(), ViUInt16()
            lib.Vexlo_QueryOutputFunction(session, channel, ctypes.byref(function), ctypes.byref(output_mode))
            mode = output_mode.value
        except (errors.VexloError, ctypes.ArgumentError):
            pass
    try:
        status = ViInt32()
        for c in range(1, 17):
            lib.Vexlo_QueryChannelStatus(session, c, ctypes.byref(status))
            if status.value:
                running.append(c)  # type: ignore[union-attr]
    except (errors.VexloError, ctypes.ArgumentError):
        running = None
    return mode, running


def _quiet_slot_query(session: Any, slot: Any) -> bool:
    """The module's slot, asked while a refusal is being explained (a failure is not explained in turn)."""
    _explaining.active = True
    try:
        return library().cdll.Vexlo_QuerySlotNumber(session, ctypes.byref(slot)) == 0
    except (errors.VexloError, ctypes.ArgumentError):
        return False
    finally:
        _explaining.active = False


def _timeout_facts(session: Any, named: list[tuple[str, Any]]) -> Optional[errors.TimeoutFacts]:
    """The simulated module's word on a time-out, when this process drives the simulated chassis through
    vexlo.sim (its faults are then this process's own); None otherwise."""
    sim = sys.modules.get("vexlo.sim")
    control = getattr(sim, "_control", None) if sim is not None else None
    if control is None:
        return None
    facts = errors.TimeoutFacts()
    resource = next((v for n, v in named if n == "resourceName"), None)
    try:
        fill = control.cdll.vexlo_simctl_timeout_facts
        fill.argtypes = [ctypes.c_char_p, ctypes.POINTER(errors.TimeoutFacts)]
        fill.restype = ctypes.c_int
        # The injected fault is taken first: the slot query below makes accesses of its own.
        if resource is None:
            fill(None, ctypes.byref(facts))
            slot = ViInt16()
            if session is not None and _quiet_slot_query(session, slot):
                more = errors.TimeoutFacts()
                fill(f"PXI0::CHASSIS1::SLOT{slot.value}::INSTR".encode("ascii"), ctypes.byref(more))
                facts.flashStaysBusy, facts.flashNoAcknowledge = more.flashStaysBusy, more.flashNoAcknowledge
                facts.flashNoCompletion = more.flashNoCompletion
                facts.simulated = facts.simulated or more.simulated
        else:
            text = resource.encode("utf-8") if isinstance(resource, str) else resource
            fill(text, ctypes.byref(facts))
    except (AttributeError, OSError, ctypes.ArgumentError):
        return None
    return facts


def _explanation(name: str, status: int, args: tuple[Any, ...]) -> Optional[dict[str, str]]:
    """The refusal explained from the arguments of the call, as the tool explains it."""
    if getattr(_explaining, "active", False):
        return None  # a query made to explain a refusal failed in turn: its status alone is enough
    prototype = PROTOTYPES_BY_NAME.get(name)
    if prototype is None:
        return None
    named: list[tuple[str, Any]] = []
    session = None
    for param, value in zip(prototype.params, args):
        if param.type is ModuleSessionPtr:
            session = value
        elif param.type in _VALUE_TYPES and isinstance(value, (int, float)) and not isinstance(value, bool):
            named.append((param.name, value))
        elif param.type in _VALUE_TYPES and isinstance(value, ctypes._SimpleCData):
            named.append((param.name, value.value))
        elif param.type in _TEXT_TYPES and isinstance(value, (bytes, str)):
            named.append((param.name, value))
    mode, running = -1, None
    # What the simulated module's fault controls know of a time-out, asked before anything else reaches it.
    timeout = _timeout_facts(session, named) if errors._normalise(status) == errors.c.VI_ERROR_TMO else None
    lost = errors._normalise(status) in (errors.c.VI_ERROR_CONN_LOST, errors.c.VI_ERROR_INV_OBJECT)
    if session is not None and not lost:
        channel = next((int(v) for n, v in named if n == "channel"), None)
        _explaining.active = True
        try:
            mode, running = _call_state(session, channel)
        finally:
            _explaining.active = False
    return errors.explain(name, status, named, mode, running, timeout)


def _errcheck(status: int, func: Any, args: tuple[Any, ...]) -> int:
    # The one status check of every export: success passes at once.
    if status != 0:
        errors.check(status, func.__name__, lambda: _explanation(func.__name__, status, args))
    return status


class _Missing:
    """Stands in for an export the library does not have; fails with a clear message when called."""

    def __init__(self, prototype: Prototype, library_name: str) -> None:
        self.__name__ = prototype.name
        self.prototype = prototype
        self.argtypes = [p.type for p in prototype.params]
        self.restype = RESTYPE
        self._library_name = library_name

    def __call__(self, *args: Any) -> int:
        raise MissingExportError(
            f"{self.__name__} is not exported by {self._library_name}: that build of the driver predates it; "
            "rebuild the library")

    def __repr__(self) -> str:
        return f"<missing export {self.__name__}>"


class Library:
    """The driver library with every export declared. ``Library()`` loads it as :mod:`vexlo._loader` finds it;
    ``Library(cdll)`` declares the exports of an already loaded library."""

    def __init__(self, cdll: Optional[ctypes.CDLL] = None) -> None:
        self.cdll = cdll if cdll is not None else _loader.load_driver()
        self.path = _loader.library_path(self.cdll)
        self.missing: list[str] = []
        for prototype in PROTOTYPES:
            try:
                fn = getattr(self.cdll, prototype.name)
            except AttributeError:
                self.missing.append(prototype.name)
                setattr(self, prototype.name, _Missing(prototype, str(self.path or self.cdll._name)))
                continue
            fn.argtypes = [p.type for p in prototype.params]
            fn.restype = RESTYPE
            fn.errcheck = _errcheck
            setattr(self, prototype.name, fn)

    def __getattr__(self, name: str) -> Any:  # only reached for names that are not exports
        raise AttributeError(f"{name!r} is not an export of the Vexlo driver")

    def __repr__(self) -> str:
        return f"<vexlo.capi.Library {self.path or self.cdll._name}>"


_library: Optional[Library] = None
_lock = threading.Lock()


def library() -> Library:
    """The process-wide driver library, loaded at the first call."""
    global _library
    if _library is None:
        with _lock:
            if _library is None:
                _library = Library()
    return _library


def _loaded_driver() -> Optional[ctypes.CDLL]:
    return library().cdll


errors._set_driver_provider(_loaded_driver)


def __getattr__(name: str) -> Any:
    # vexlo.capi.Vexlo_Open and "from vexlo.capi import Vexlo_Open" load the library on first use.
    if name in PROTOTYPES_BY_NAME:
        return getattr(library(), name)
    raise AttributeError(f"module 'vexlo.capi' has no attribute {name!r}")


def __dir__() -> list[str]:
    return sorted(list(globals()) + list(PROTOTYPES_BY_NAME))
