"""Statuses as exceptions and warnings: each status to its class with the status table's name and meaning, codes
no table knows, warnings that never raise, and sessions that do not leak when a warning is made an error."""

from __future__ import annotations

import pickle
import warnings
from ctypes import byref
from typing import Callable, NamedTuple, Optional

import pytest

import vexlo
import vexlo.sim as sim
from vexlo import capi


class StatusCase(NamedTuple):
    id: str
    status: int
    error: type
    name: Optional[str]
    also: type = Exception  # the built-in family a Python caller may catch instead


STATUS_CASES = [
    # the driver's own statuses
    StatusCase("invalid object", vexlo.VI_ERROR_INV_OBJECT, vexlo.InvalidSessionError, "VI_ERROR_INV_OBJECT"),
    StatusCase("not found", vexlo.VI_ERROR_RSRC_NFOUND, vexlo.ResourceNotFoundError, "VI_ERROR_RSRC_NFOUND",
               LookupError),
    StatusCase("timeout", vexlo.VI_ERROR_TMO, vexlo.VexloTimeoutError, "VI_ERROR_TMO", TimeoutError),
    StatusCase("abort", vexlo.VI_ERROR_ABORT, vexlo.AbortedError, "VI_ERROR_ABORT"),
    StatusCase("setup", vexlo.VI_ERROR_INV_SETUP, vexlo.InvalidSetupError, "VI_ERROR_INV_SETUP"),
    StatusCase("alloc", vexlo.VI_ERROR_ALLOC, vexlo.AllocationError, "VI_ERROR_ALLOC", MemoryError),
    StatusCase("readback", vexlo.VI_ERROR_IO, vexlo.ReadbackError, "VI_ERROR_IO"),
    StatusCase("no waveform", vexlo.VI_ERROR_NSUP_OPER, vexlo.NotSupportedError, "VI_ERROR_NSUP_OPER"),
    StatusCase("busy", vexlo.VI_ERROR_RSRC_BUSY, vexlo.BusyError, "VI_ERROR_RSRC_BUSY"),
    StatusCase("parameter", vexlo.VI_ERROR_INV_PARAMETER, vexlo.InvalidParameterError, "VI_ERROR_INV_PARAMETER",
               ValueError),
    StatusCase("file", vexlo.VI_ERROR_FILE_IO, vexlo.FileFormatError, "VI_ERROR_FILE_IO"),
    StatusCase("lost", vexlo.VI_ERROR_CONN_LOST, vexlo.ConnectionLostError, "VI_ERROR_CONN_LOST", ConnectionError),
    # statuses of the VISA library, passed up unchanged
    StatusCase("visa system error", vexlo.VI_ERROR_SYSTEM_ERROR, vexlo.VisaError, "VI_ERROR_SYSTEM_ERROR"),
    StatusCase("visa bad name", vexlo.VI_ERROR_INV_RSRC_NAME, vexlo.InvalidResourceNameError,
               "VI_ERROR_INV_RSRC_NAME", ValueError),
    # a code nobody knows
    StatusCase("unknown", -0x0123_4567, vexlo.VisaError, None),
    StatusCase("unknown, most negative", -0x8000_0000, vexlo.VisaError, None),
]


class TestStatusMapping:
    @pytest.mark.parametrize("case", STATUS_CASES, ids=[c.id for c in STATUS_CASES])
    def test_a_failing_call_raises_its_class_with_name_and_meaning(self, shared_module: vexlo.Module,
                                                                   case: StatusCase) -> None:
        check_status_case(shared_module, case)


def check_status_case(module: vexlo.Module, case: StatusCase) -> None:
    word = capi.ViUInt32()
    sim.fail_call(1, case.status)  # the session check's PCI_ID read
    with pytest.raises(case.error) as raised:
        module.library.Vexlo_QueryModuleStatus(module._handle, byref(word))
    error = raised.value
    assert isinstance(error, vexlo.VexloError) and isinstance(error, case.also)
    assert (error.status, error.name, error.function) == (case.status, case.name, "Vexlo_QueryModuleStatus")
    code = f"0x{case.status & 0xFFFFFFFF:08X}"
    # The explanation as the tool prints it: the export, what went wrong, then the status name and code.
    assert str(error).startswith("Vexlo_QueryModuleStatus: ") and str(error) == error.text
    if case.name is None:
        assert error.meaning is None
        assert str(error).endswith(f"(unknown status, {code})")
    else:
        assert error.meaning
        assert str(error).endswith(f"({case.name}, {code})")
    again = pickle.loads(pickle.dumps(error))
    assert (type(again), again.status, str(again)) == (type(error), error.status, str(error))
    assert module.status == 1  # the next call goes through


def test_the_status_table_is_the_shared_one() -> None:
    assert vexlo.status_name(vexlo.VI_WARN_CONFIG_NLOADED) == "VI_WARN_CONFIG_NLOADED"
    assert vexlo.describe_status(0x12345678) == "unknown status 0x12345678"
    # Codes in either form: the signed ViStatus or its unsigned 32-bit pattern.
    assert vexlo.status_name(0xBFFF0015) == vexlo.status_name(vexlo.VI_ERROR_TMO) == "VI_ERROR_TMO"
    assert vexlo.describe_status(vexlo.VI_ERROR_TMO).startswith("VI_ERROR_TMO (0xBFFF0015): ")


def test_a_warning_status_warns_and_the_call_returns_it(module: vexlo.Module) -> None:
    unknown_warning = 0x3FFF_1234
    word = capi.ViUInt32()
    sim.fail_call(1, unknown_warning)
    with pytest.warns(vexlo.VexloWarning) as caught:
        status = module.library.Vexlo_QueryModuleStatus(module._handle, byref(word))
    assert status == unknown_warning
    (record,) = caught.list
    assert type(record.message) is vexlo.VexloWarning
    assert (record.message.status, record.message.name) == (unknown_warning, None)
    assert str(record.message) == "Vexlo_QueryModuleStatus: unknown status 0x3FFF1234"
    assert record.filename == __file__  # attributed to the caller's line, not the binding's


def test_open_with_default_calibration_warns_and_gives_a_working_module(simulated: sim.SimulatedModule) -> None:
    simulated.erase_data_flash()
    with pytest.warns(vexlo.CalibrationWarning) as caught:
        module = vexlo.open(sim.DEFAULT_RESOURCE)
    with module:
        (record,) = caught.list
        assert record.message.status == vexlo.VI_WARN_CONFIG_NLOADED
        assert record.message.function == "Vexlo_Open"
        assert record.filename == __file__
        module.channels[4].dc_level = 3.0
        assert module.channels[4].dc_level == pytest.approx(3.0, abs=1e-3)


def test_a_warning_made_an_error_by_the_caller_leaks_no_session(simulated: sim.SimulatedModule) -> None:
    simulated.erase_data_flash()
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(vexlo.CalibrationWarning):
            vexlo.open(sim.DEFAULT_RESOURCE)
    assert sim.open_session_count() == 0


def test_a_failed_open_closes_the_resource_manager_it_made(chassis: None) -> None:
    with pytest.raises(vexlo.ResourceNotFoundError) as raised:
        vexlo.open(sim.resource(sim.WRONG_VENDOR_SLOT))
    assert raised.value.function == "Vexlo_Open"
    with pytest.raises(vexlo.InvalidResourceNameError):
        vexlo.open("GPIB0::7::INSTR")
    with pytest.raises(ValueError, match="NUL"):
        vexlo.open(sim.DEFAULT_RESOURCE + "\0junk")  # C would see only the part before the NUL
    assert sim.open_session_count() == 0


def test_a_closed_module_refuses_before_the_driver_sees_its_handle(chassis: None) -> None:
    module = vexlo.open(sim.DEFAULT_RESOURCE)
    channel = module.channels[1]
    module.close()
    module.close()  # closing twice is harmless
    for use in (lambda: module.identity, lambda: setattr(channel, "dc_level", 1.0), lambda: channel.dc_level,
                lambda: module.trigger.force(), lambda: module.dio[1].lines):
        with pytest.raises(vexlo.ModuleClosedError) as raised:
            use()
        assert isinstance(raised.value, vexlo.InvalidSessionError)
        assert raised.value.status == vexlo.VI_ERROR_INV_OBJECT
    assert module.closed and "closed" in repr(module)


# ---- Refusals explained: the argument, its value with its unit and the valid range, as the tool gives them ----


class RefusalCase(NamedTuple):
    id: str
    action: Callable[[vexlo.Module], None]
    error: type
    argument: Optional[str]
    words: tuple[str, ...]


def _dc(channel: int, level: float, mode: str = "voltage") -> Callable[[vexlo.Module], None]:
    def act(m: vexlo.Module) -> None:
        m.channels[channel].output_mode = mode
        m.channels[channel].dc_level = level
    return act


def _running(channel: int, then: Callable[[vexlo.Module], None]) -> Callable[[vexlo.Module], None]:
    def act(m: vexlo.Module) -> None:
        m.channels[channel].initiate()
        then(m)
    return act


REFUSAL_CASES = [
    RefusalCase("dc level above range", _dc(1, 40.0), vexlo.InvalidParameterError, "level",
                ("Vexlo_ConfigureDcAmplitude: level 40 V is outside 0 to 30 V for channel 1 in voltage mode",
                 "(VI_ERROR_INV_PARAMETER, 0xBFFF0078)")),
    RefusalCase("volts on a current channel", _dc(3, 5.0, "current"), vexlo.InvalidParameterError, "level",
                ("level 5 A is outside 0 to 20 mA for channel 3 in current mode", 'output_mode = "voltage"')),
    RefusalCase("square duty", lambda m: m.channels[4].square(1000, 10, 15, duty_cycle=90),
                vexlo.InvalidParameterError, "dutyCycle", ("duty cycle 90 % is outside 20 to 80 %",)),
    RefusalCase("sine frequency", lambda m: m.channels[4].sine(1e6, 10, 15), vexlo.InvalidParameterError,
                "frequency", ("frequency 1 MHz is outside 1 Hz to 50 kHz",)),
    RefusalCase("playback period", lambda m: m.channels[2].configure_playback(sample_period_us=1000.0),
                vexlo.InvalidParameterError, "samplePeriod", ("sample period 1000 µs is outside 2 to 512 µs",)),
    RefusalCase("calibration date", lambda m: m.write_calibration_date("2024-11-05"), vexlo.InvalidParameterError,
                "calibrationDate", ("'2024-11-05'", "YYYYMMDD")),
    RefusalCase("busy channel", _running(2, lambda m: setattr(m.channels[2], "output_mode", "current")),
                vexlo.BusyError, "channel", ("channel 2 is running: stop it first with module.channels[2].abort()",)),
]


class TestRefusalsExplained:
    @pytest.mark.parametrize("case", REFUSAL_CASES, ids=[c.id for c in REFUSAL_CASES])
    def test_a_refusal_names_argument_value_and_range(self, module: vexlo.Module, case: RefusalCase) -> None:
        with pytest.raises(case.error) as raised:
            case.action(module)
        error = raised.value
        assert error.argument == case.argument, str(error)
        for word in case.words:
            assert word in str(error)
        assert error.value and error.valid, str(error)

    def test_the_fields_of_the_example(self, module: vexlo.Module) -> None:
        with pytest.raises(vexlo.InvalidParameterError) as raised:
            module.channels[1].dc_level = 31.0
        error = raised.value
        assert (error.argument, error.value, error.valid) == ("level", "31 V", "0 to 30 V")
        again = pickle.loads(pickle.dumps(error))
        assert (again.argument, again.value, str(again)) == (error.argument, error.value, str(error))

    def test_a_time_out_names_the_register_that_timed_out(self, module: vexlo.Module) -> None:
        # An injected bus time-out on MODULE_CTRL is that register's access, not a flash device that stayed busy.
        sim.add_fault(vexlo.VI_ERROR_TMO, register_access=True, offset=0x20, persistent=True)
        with pytest.raises(vexlo.VexloTimeoutError) as raised:
            module.reset()
        sim.clear_faults()
        text = str(raised.value)
        assert text.startswith("Vexlo_Reset: reading MODULE_CTRL (the module control register) timed out"), text
        assert "stayed busy" not in text and "vexlo.sim.clear_faults()" in raised.value.hint
