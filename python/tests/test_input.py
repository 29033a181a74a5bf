"""What the Pythonic layer takes: bools for yes and no, real numbers for levels, sequences or buffers of numbers for
waveforms, identity texts the module keeps, and integers that fit their C types in vexlo.sim too. Everything else
is refused before the driver is called, and the module is left as it was."""

from __future__ import annotations

from typing import Any, Callable, NamedTuple

import numpy as np
import pytest

import vexlo
import vexlo.sim as sim


class Refusal(NamedTuple):
    id: str
    act: Callable[[vexlo.Module], Any]
    error: type


def assign(target: Callable[[vexlo.Module], Any], name: str, value: Any) -> Callable[[vexlo.Module], Any]:
    return lambda m: setattr(target(m), name, value)


def channel(n: int) -> Callable[[vexlo.Module], Any]:
    return lambda m: m.channels[n]


REFUSALS = [
    Refusal("relay from a text", assign(channel(1), "connected", "off"), TypeError),
    Refusal("relay from an int", assign(channel(1), "connected", 1), TypeError),
    Refusal("relay from None", assign(channel(1), "connected", None), TypeError),
    Refusal("relays from texts", lambda m: setattr(m, "connections", ["off"] * 16), TypeError),
    Refusal("trigger flag from a text", lambda m: m.channels[1].configure_trigger(1, "no"), TypeError),
    Refusal("level from a text", assign(channel(1), "dc_level", "5"), TypeError),
    Refusal("level from a bool", assign(channel(1), "dc_level", True), TypeError),
    Refusal("level from bytes", assign(channel(1), "dc_level", b"5"), TypeError),
    Refusal("frequency from a text", lambda m: m.channels[1].sine("1000", 1.0, 5.0), TypeError),
    Refusal("period from a text", lambda m: m.channels[1].configure_playback("counted", 1, "10"), TypeError),
    Refusal("waveform from a dict", lambda m: m.channels[1].waveform({1.0: 2.0}), TypeError),
    Refusal("waveform from a set", lambda m: m.channels[1].waveform({1.0, 2.0}), TypeError),
    Refusal("waveform from a text", lambda m: m.channels[1].waveform("12"), TypeError),
    Refusal("waveform of bools", lambda m: m.channels[1].waveform([True, False]), TypeError),
    Refusal("waveform of texts", lambda m: m.channels[1].waveform(["1", "2"]), TypeError),
    Refusal("waveform from a generator", lambda m: m.channels[1].waveform(x for x in (1.0, 2.0)), TypeError),
    Refusal("serial of 21 characters", lambda m: m.write_board_information("X" * 21, "20250101"), ValueError),
    Refusal("serial with a tab", lambda m: m.write_board_information("VX\t1", "20250101"), ValueError),
    Refusal("serial beyond ASCII", lambda m: m.write_board_information("VX-\u00e9", "20250101"), ValueError),
    Refusal("revision with a control", lambda m: m.write_board_information("VX-1", "2025\x0701"), ValueError),
    Refusal("date with a tab", lambda m: m.write_calibration_date("2025\t0101"), ValueError),
]


class TestWrongKinds:
    # One module for the rows: each leaves it as it found it, which is what it checks.
    @pytest.mark.parametrize("case", REFUSALS, ids=[c.id for c in REFUSALS])
    def test_values_of_the_wrong_kind_are_refused_before_the_driver(self, shared_module: vexlo.Module,
                                                                    case: Refusal) -> None:
        sim.clear_trace()
        with pytest.raises(case.error):
            case.act(shared_module)
        assert [a for a in sim.trace() if a.op == sim.Op.OUT32] == []  # nothing written


def test_the_kinds_taken_still_work(module: vexlo.Module) -> None:
    ch = module.channels[2]
    ch.connected = np.bool_(True)
    assert ch.connected is True
    ch.connected = False
    ch.dc_level = 5  # an int is a real number
    ch.dc_level = np.float32(2.5)
    assert ch.dc_level == pytest.approx(2.5, abs=1e-3)
    ch.output_function = "waveform"
    for samples in ([1.0, 2, np.float64(3.0)], (1.0, 2.0), range(1, 4), np.array([1.0, 2.0])):
        ch.waveform(samples)
    module.write_board_information("VX-" + "9" * 17, "20250101")
    assert module.serial_number == "VX-" + "9" * 17


def test_a_resource_name_that_is_no_text_is_refused_by_the_driver(chassis: None) -> None:
    with pytest.raises(vexlo.VexloError):
        vexlo.open(b"\xff\xfe")


@pytest.mark.parametrize("act", [
    lambda: sim.module(65538),
    lambda: sim.module().poke(0x20, 1 << 32),
    lambda: sim.module().peek(-4),
    lambda: sim.module().flip_memory_bit(1 << 32, 0),
    lambda: sim.fail_call(1 << 64, vexlo.VI_ERROR_TMO),
    lambda: sim.add_fault(vexlo.VI_ERROR_TMO, offset=1 << 64),
], ids=["slot", "poked value", "negative offset", "memory address", "call number", "fault offset"])
def test_simulator_controls_refuse_integers_too_wide_for_their_c_type(chassis: None, act: Callable[[], Any]) -> None:
    with pytest.raises(OverflowError):
        act()
    assert sim.open_session_count() == 0


def test_simulator_controls_refuse_texts_for_reals_and_bools(chassis: None) -> None:
    with pytest.raises(TypeError):
        sim.module().set_output_error(1, "0.1")
    with pytest.raises(TypeError):
        sim.module().stick_memory_data_line(3, "off")
    with pytest.raises(TypeError):
        sim.trace_enabled("no")


def test_a_fault_value_that_is_no_finite_number_is_refused(chassis: None) -> None:
    for value in (float("nan"), float("inf")):
        with pytest.raises(sim.SimulatorError):
            sim.module().set_output_error(1, value)


def test_the_trace_is_read_only_while_it_is_on(chassis: None) -> None:
    sim.trace_enabled(False)
    with pytest.raises(sim.SimulatorError, match="trace is off"):
        sim.trace()
    sim.trace_enabled(True)
    assert sim.trace() == []
    assert sim.state_error() == ""
