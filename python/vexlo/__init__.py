"""The Vexlo 16-channel PXI DAC module from Python, over the driver library ``libvexlo_fundamental.so``.

::

    import vexlo

    with vexlo.open("PXI0::CHASSIS1::SLOT2::INSTR") as module:
        print(module.identity)
        channel = module.channels[1]
        channel.output_mode = "voltage"
        channel.dc_level = 5.0
        channel.connect()

Two layers: :mod:`vexlo.capi` has every export under its C name with its C types; this package's
:func:`open`, :class:`Module` and :class:`Channel` are the Pythonic layer over it. Failing calls raise
:class:`VexloError` subclasses; warnings (default calibration in use) go through :mod:`warnings`.
:mod:`vexlo.sim` controls the simulated module (power cycles, faults, the scope).

The library is found in the build tree, an install prefix, or at ``VEXLO_LIBRARY``; it is loaded at the first
open, not at import.
"""

from __future__ import annotations

from . import capi, constants
from ._loader import LibraryNotFoundError
from ._values import DioDirection, OutputFunction, OutputMode, PlaybackMode, PxiDirection
from .capi import MissingExportError
from .channel import Channel, Playback, TriggerSource
from .constants import *  # noqa: F401,F403 - the header's names: vexlo.VEXLO_TRIG_SOFTWARE, vexlo.VI_SUCCESS
from .errors import (
    AbortedError,
    AllocationError,
    BusyError,
    CalibrationWarning,
    ConnectionLostError,
    FileFormatError,
    InvalidParameterError,
    InvalidResourceNameError,
    InvalidSessionError,
    InvalidSetupError,
    ModuleClosedError,
    NotSupportedError,
    ReadbackError,
    ResourceNotFoundError,
    VexloError,
    VexloTimeoutError,
    VexloWarning,
    VisaError,
    describe_status,
    status_meaning,
    status_name,
)
from .module import Calibration, Identity, Module, ResourceManager, open  # noqa: A004
from .timing import DigitalPort, PxiLine, SampleClock, Trigger

__version__ = "1.0.0"

__all__ = [
    "AbortedError", "AllocationError", "BusyError", "Calibration", "CalibrationWarning", "Channel",
    "ConnectionLostError", "DigitalPort", "DioDirection", "FileFormatError", "Identity", "InvalidParameterError",
    "InvalidResourceNameError", "InvalidSessionError", "InvalidSetupError", "LibraryNotFoundError",
    "MissingExportError", "Module", "ModuleClosedError", "NotSupportedError", "OutputFunction", "OutputMode",
    "Playback", "PlaybackMode", "PxiDirection", "PxiLine", "ReadbackError", "ResourceManager",
    "ResourceNotFoundError", "SampleClock", "Trigger", "TriggerSource", "VexloError", "VexloTimeoutError",
    "VexloWarning", "VisaError", "capi", "constants", "describe_status", "open", "status_meaning", "status_name",
]
