"""Statuses as Python exceptions and warnings.

Every negative status raises a subclass of :class:`VexloError` that carries the status code, its name and its
meaning, taken from the shared status table of ``libvexlo_support.so`` (the same one the command-line tool
prints). A positive status is a warning: it is reported through :mod:`warnings` as a :class:`VexloWarning` and
the call returns normally (an open with default calibration gives a usable module). A code the table does not
know is shown in hex and never breaks the binding.
"""

from __future__ import annotations

import ctypes
import os
import sys
import warnings
from typing import Callable, Optional, Sequence, Union

from . import constants as c

_PACKAGE_DIRECTORY = os.path.dirname(os.path.abspath(__file__))

# ---- The status table ----

_names: dict[int, tuple[Optional[str], Optional[str]]] = {}
_support: Optional[ctypes.CDLL] = None
_support_tried = False
_driver_provider: Optional[Callable[[], Optional[ctypes.CDLL]]] = None


def _set_driver_provider(provider: Callable[[], Optional[ctypes.CDLL]]) -> None:
    global _driver_provider
    _driver_provider = provider


def _support_library() -> Optional[ctypes.CDLL]:
    global _support, _support_tried
    if not _support_tried:
        _support_tried = True
        from . import _loader

        driver = None
        if _driver_provider is not None:
            try:
                driver = _driver_provider()
            except OSError:
                driver = None
        try:
            lib = _loader.load_side_library(_loader.SUPPORT_FILE, driver)
            for fn in (lib.vexlo_status_name, lib.vexlo_status_meaning):
                fn.argtypes = [ctypes.c_int32]
                fn.restype = ctypes.c_char_p
            try:
                lib.vexlo_explain.argtypes = [ctypes.c_char_p, ctypes.c_int32, ctypes.POINTER(_CallArg), ctypes.c_int,
                                              ctypes.c_int, ctypes.c_uint, ctypes.c_int, ctypes.c_int,
                                              ctypes.POINTER(_Explanation)]
                lib.vexlo_explain.restype = ctypes.c_int
                lib.vexlo_explain_with_timeout.argtypes = [
                    ctypes.c_char_p, ctypes.c_int32, ctypes.POINTER(_CallArg), ctypes.c_int, ctypes.c_int,
                    ctypes.c_uint, ctypes.c_int, ctypes.c_int, ctypes.POINTER(TimeoutFacts),
                    ctypes.POINTER(_Explanation)]
                lib.vexlo_explain_with_timeout.restype = ctypes.c_int
            except AttributeError:
                pass  # an older support library: errors name their status only
            _support = lib
        except (OSError, AttributeError):
            _support = None  # names fall back to hex; statuses still map to their exceptions
    return _support


def _lookup(status: int) -> tuple[Optional[str], Optional[str]]:
    entry = _names.get(status)
    if entry is None:
        lib = _support_library()
        name = meaning = None
        if lib is not None:
            raw_name = lib.vexlo_status_name(status)
            raw_meaning = lib.vexlo_status_meaning(status)
            name = raw_name.decode("ascii", "replace") if raw_name is not None else None
            meaning = raw_meaning.decode("utf-8", "replace") if raw_meaning is not None else None
        entry = (name, meaning)
        _names[status] = entry
    return entry


def _normalise(status: int) -> int:
    """A status as the signed 32-bit ViStatus it is, whatever form it came in (0xBFFF0078 or -1073807240)."""
    status = int(status) & 0xFFFFFFFF
    return status - 0x1_0000_0000 if status & 0x8000_0000 else status


def status_name(status: int) -> Optional[str]:
    """The table's name of a status ("VI_ERROR_TMO"), or None when the table does not know it."""
    return _lookup(_normalise(status))[0]


def status_meaning(status: int) -> Optional[str]:
    """The table's one-line meaning of a status, or None when the table does not know it."""
    return _lookup(_normalise(status))[1]


def describe_status(status: int) -> str:
    """``"VI_ERROR_TMO (0xBFFF0015): ..."``, or ``"unknown status 0x12345678"``, as the command-line tool prints."""
    status = _normalise(status)
    name, meaning = _lookup(status)
    code = f"0x{status & 0xFFFFFFFF:08X}"
    if name is None:
        return f"unknown status {code}"
    return f"{name} ({code}): {meaning}" if meaning else f"{name} ({code})"


# ---- Explanations of refusals (the support library's, shared with the command-line tool) ----


class _CallArg(ctypes.Structure):
    _fields_ = [("name", ctypes.c_char_p), ("number", ctypes.c_double), ("text", ctypes.c_char_p)]


class _Explanation(ctypes.Structure):
    _fields_ = [("text", ctypes.c_char * 1024), ("reason", ctypes.c_char * 768), ("argument", ctypes.c_char * 64),
                ("value", ctypes.c_char * 128), ("valid", ctypes.c_char * 256), ("hint", ctypes.c_char * 256)]


class TimeoutFacts(ctypes.Structure):
    """Where a time-out came from, as far as it is known (the support library's VexloTimeoutFacts; the simulated
    module's fault controls fill it)."""
    _fields_ = [("accessTimedOut", ctypes.c_int), ("write", ctypes.c_int), ("configSpace", ctypes.c_int),
                ("offset", ctypes.c_ulonglong), ("flashStaysBusy", ctypes.c_int * 2),
                ("flashNoAcknowledge", ctypes.c_int * 2), ("flashNoCompletion", ctypes.c_int * 2),
                ("simulated", ctypes.c_int)]


_AUDIENCE_PYTHON = 1
_UNKNOWN_MODE = -1


def explain(function: str, status: int, arguments: Sequence[tuple[str, Union[int, float, str, bytes]]],
            output_mode: int = _UNKNOWN_MODE, running: Optional[Sequence[int]] = None,
            timeout: Optional[TimeoutFacts] = None) -> Optional[dict[str, str]]:
    """Why ``function`` returned ``status`` for these arguments (name and value, as the C prototype names them):
    ``{"text", "reason", "argument", "value", "valid", "hint"}``, or None without the support library.
    ``output_mode`` is the channel's mode and ``running`` the channels that run, when known; ``timeout`` what is
    known of a time-out's cause."""
    lib = _support_library()
    if lib is None or not hasattr(lib.vexlo_explain, "argtypes") or lib.vexlo_explain.argtypes is None:
        return None
    keep: list[bytes] = []
    items = (_CallArg * max(1, len(arguments)))()
    for k, (name, value) in enumerate(arguments):
        encoded = name.encode("ascii")
        keep.append(encoded)
        items[k].name = encoded
        if isinstance(value, (bytes, str)):
            text = value.encode("utf-8", "surrogateescape") if isinstance(value, str) else value
            keep.append(text)
            items[k].text = text
        else:
            items[k].number = float(value)
    mask = 0
    for channel in running or ():
        mask |= 1 << (channel - 1)
    out = _Explanation()
    if timeout is not None and getattr(lib.vexlo_explain_with_timeout, "argtypes", None) is not None:
        lib.vexlo_explain_with_timeout(function.encode("ascii"), _normalise(status), items, len(arguments),
                                       output_mode, mask, 1 if running is not None else 0, _AUDIENCE_PYTHON,
                                       ctypes.byref(timeout), ctypes.byref(out))
    else:
        lib.vexlo_explain(function.encode("ascii"), _normalise(status), items, len(arguments), output_mode, mask,
                          1 if running is not None else 0, _AUDIENCE_PYTHON, ctypes.byref(out))
    return {field: getattr(out, field).decode("utf-8", "replace")
            for field in ("text", "reason", "argument", "value", "valid", "hint")}


# ---- Exceptions ----


class VexloError(Exception):
    """A call of the driver failed with a negative VISA status.

    Attributes: ``status`` (the signed 32-bit code), ``name`` and ``meaning`` (from the status table, None for
    a code it does not know) and ``function`` (the export that returned it, when known). When the call's
    arguments are known, the refusal is explained as the command-line tool explains it: ``argument`` (the
    argument to blame, as the C prototype names it, or None), ``value`` (its value with its unit, "31 V"),
    ``valid`` (the valid range or set, "0 to 30 V"), ``hint`` (what usually helps, or None) and ``text`` (the
    whole line, which is also ``str(error)``).
    """

    def __init__(self, status: int, function: Optional[str] = None, detail: Optional[str] = None,
                 explanation: Optional[dict[str, str]] = None) -> None:
        self.status = _normalise(status)
        self.name, self.meaning = _lookup(self.status)
        self.function = function
        self.detail = detail
        self.explanation = explanation
        fields = explanation or {}
        self.argument: Optional[str] = fields.get("argument") or None
        self.value: Optional[str] = fields.get("value") or None
        self.valid: Optional[str] = fields.get("valid") or None
        self.hint: Optional[str] = fields.get("hint") or None
        self.text: Optional[str] = fields.get("text") or None
        super().__init__(self.status, function)

    def __str__(self) -> str:
        if self.text:
            return f"{self.detail}: {self.text}" if self.detail else self.text
        text = describe_status(self.status)
        if self.detail:
            text = f"{self.detail}: {text}"
        return f"{self.function}: {text}" if self.function else text

    def __reduce__(self):  # type: ignore[no-untyped-def]
        return (type(self), (self.status, self.function, self.detail, self.explanation))


class InvalidSessionError(VexloError):
    """VI_ERROR_INV_OBJECT: not a valid session."""


class ModuleClosedError(InvalidSessionError):
    """The module was used after it was closed (the binding refuses before the driver sees a freed handle)."""

    def __init__(self, status: int = c.VI_ERROR_INV_OBJECT, function: Optional[str] = None,
                 detail: Optional[str] = "the module is closed", explanation: Optional[dict[str, str]] = None) -> None:
        super().__init__(status, function, detail, explanation)


class ResourceNotFoundError(VexloError, LookupError):
    """VI_ERROR_RSRC_NFOUND: the resource is not there or is not this module."""


class InvalidResourceNameError(VexloError, ValueError):
    """VI_ERROR_INV_RSRC_NAME: the resource name is not a valid VISA resource name."""


class VexloTimeoutError(VexloError, TimeoutError):
    """VI_ERROR_TMO: a flash device or the module did not answer in time (a flash wait ran out, or a register access
    timed out)."""


class AbortedError(VexloError):
    """VI_ERROR_ABORT: the operation was refused."""


class InvalidSetupError(VexloError):
    """VI_ERROR_INV_SETUP: a PXI trigger line would get two roles."""


class AllocationError(VexloError, MemoryError):
    """VI_ERROR_ALLOC: not enough memory, or an FPGA image file read short."""


class ReadbackError(VexloError):
    """VI_ERROR_IO: data read back wrong (FPGA image or self-test memory)."""


class NotSupportedError(VexloError):
    """VI_ERROR_NSUP_OPER: the module has no waveform capability."""


class BusyError(VexloError):
    """VI_ERROR_RSRC_BUSY: refused while a channel runs."""


class InvalidParameterError(VexloError, ValueError):
    """VI_ERROR_INV_PARAMETER: an argument out of range, a null pointer, a bad channel or file."""


class FileFormatError(VexloError):
    """VI_ERROR_FILE_IO: a file with too few values, or of a size that does not fit."""


class ConnectionLostError(VexloError, ConnectionError):
    """VI_ERROR_CONN_LOST: the module no longer answers with its identity (removed or replaced)."""


class VisaError(VexloError):
    """Any other failing status, passed up unchanged from the VISA library (or a code no table knows)."""


ERROR_CLASSES: dict[int, type[VexloError]] = {
    c.VI_ERROR_INV_OBJECT: InvalidSessionError,
    c.VI_ERROR_RSRC_NFOUND: ResourceNotFoundError,
    c.VI_ERROR_INV_RSRC_NAME: InvalidResourceNameError,
    c.VI_ERROR_TMO: VexloTimeoutError,
    c.VI_ERROR_ABORT: AbortedError,
    c.VI_ERROR_INV_SETUP: InvalidSetupError,
    c.VI_ERROR_ALLOC: AllocationError,
    c.VI_ERROR_IO: ReadbackError,
    c.VI_ERROR_NSUP_OPER: NotSupportedError,
    c.VI_ERROR_RSRC_BUSY: BusyError,
    c.VI_ERROR_INV_PARAMETER: InvalidParameterError,
    c.VI_ERROR_FILE_IO: FileFormatError,
    c.VI_ERROR_CONN_LOST: ConnectionLostError,
}


def error_for(status: int, function: Optional[str] = None,
              explanation: Optional[dict[str, str]] = None) -> VexloError:
    """The exception for a failing status: its own class, or VisaError for the others."""
    status = _normalise(status)
    return ERROR_CLASSES.get(status, VisaError)(status, function, None, explanation)


# ---- Warnings ----


class VexloWarning(UserWarning):
    """A call of the driver did its work, or stopped, with a positive (warning) status."""

    def __init__(self, status: int, function: Optional[str] = None) -> None:
        self.status = _normalise(status)
        self.name, self.meaning = _lookup(self.status)
        self.function = function
        super().__init__(self.status, function)

    def __str__(self) -> str:
        text = describe_status(self.status)
        return f"{self.function}: {text}" if self.function else text


class CalibrationWarning(VexloWarning):
    """VI_WARN_CONFIG_NLOADED: default calibration coefficients in use on at least one channel. An open with it
    gives a usable module; the reset and the self-tests stop with it."""


WARNING_CLASSES: dict[int, type[VexloWarning]] = {c.VI_WARN_CONFIG_NLOADED: CalibrationWarning}


def _caller_stacklevel() -> int:
    """The stacklevel that attributes a warning to the first frame outside this package."""
    frame = sys._getframe(1)
    level = 1
    while frame is not None and os.path.dirname(os.path.abspath(frame.f_code.co_filename)) == _PACKAGE_DIRECTORY:
        frame = frame.f_back  # type: ignore[assignment]
        level += 1
    return level


def warn_status(status: int, function: Optional[str] = None) -> None:
    """Reports a warning status through :mod:`warnings`, at the caller's line."""
    status = _normalise(status)
    category = WARNING_CLASSES.get(status, VexloWarning)
    warnings.warn(category(status, function), stacklevel=_caller_stacklevel())


def check(status: int, function: Optional[str] = None,
          explanation: Optional[Callable[[], Optional[dict[str, str]]]] = None) -> int:
    """Raises for an error status, warns for a warning status, and returns the status. ``explanation``, called
    only for an error, explains the refusal from the call's arguments."""
    if status != 0:
        if status < 0:
            raise error_for(status, function, explanation() if explanation is not None else None)
        warn_status(status, function)
    return status
