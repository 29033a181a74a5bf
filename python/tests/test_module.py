"""The Pythonic layer on the simulated module: each path reaches the right channel of the right module with the
right values, as the module's registers and outputs show."""

from __future__ import annotations

import math

import pytest

import vexlo
import vexlo.sim as sim

CH_CONTROL = lambda channel: 0x100 + 0x40 * (channel - 1)  # noqa: E731 - the channel block's first register
SOFTWARE_TRIGGER = 0x78
RUN = 1 << 17
CURRENT_OUTPUT = 1 << 21
VOLT_PER_CODE = 33 / 65536


def test_identity_comes_from_the_opened_module(chassis: None) -> None:
    with vexlo.open(sim.DEFAULT_RESOURCE) as first, vexlo.open(sim.resource(sim.SECOND_MODULE_SLOT)) as second:
        a, b = first.identity, second.identity
    assert (a.slot, b.slot) == (sim.DEFAULT_SLOT, sim.SECOND_MODULE_SLOT)
    assert a.serial_number != b.serial_number and a.serial_number.isprintable()
    assert a.fpga_revision == "20240612"  # the simulated FPGA's revision word 0x20240612 as text
    assert len(a.driver_revision) == 8 and len(a.calibration_date) == 8


def test_dc_level_reaches_the_channel_output_in_either_mode(module: vexlo.Module,
                                                            simulated: sim.SimulatedModule) -> None:
    channel = module.channels[7]
    channel.dc_level = 12.5
    assert channel.dc_level == pytest.approx(12.5, abs=VOLT_PER_CODE)
    assert simulated.dc_output(7) == pytest.approx(12.5, abs=2 * VOLT_PER_CODE)  # calibrated
    assert simulated.dc_output(6) != pytest.approx(12.5, abs=1.0)  # no other channel moved

    channel.output_mode = "current"
    channel.dc_level = 0.015
    assert simulated.peek(CH_CONTROL(7)) & CURRENT_OUTPUT
    assert simulated.dc_output(7) == pytest.approx(0.015, abs=1e-6)


@pytest.mark.parametrize("level", [30.1, -0.5, math.nan, math.inf])
def test_a_refused_level_raises_and_leaves_the_level(module: vexlo.Module, level: float) -> None:
    channel = module.channels[2]
    channel.dc_level = 4.0
    with pytest.raises(vexlo.InvalidParameterError):
        channel.dc_level = level
    assert channel.dc_level == pytest.approx(4.0, abs=VOLT_PER_CODE)


def test_output_function_and_mode_each_keep_the_other(module: vexlo.Module) -> None:
    channel = module.channels[3]
    assert (channel.output_function, channel.output_mode) == ("dc", "voltage")
    channel.output_mode = vexlo.OutputMode.CURRENT
    assert channel.output_function == vexlo.OutputFunction.DC
    channel.configure_output("dc", "VOLTAGE")  # texts in any case
    channel.output_mode = "current"
    assert (channel.output_function, channel.output_mode) == ("dc", "current")
    with pytest.raises(ValueError, match="'voltage', 'current'"):
        channel.output_mode = "amps"


def test_relays_one_at_a_time_and_all_at_once(module: vexlo.Module) -> None:
    module.channels[5].connect()
    assert module.channels[5].connected
    assert module.connections == tuple(n == 5 for n in range(1, 17))
    module.connections = [n % 2 == 0 for n in range(1, 17)]
    assert [ch.connected for ch in module.channels] == [n % 2 == 0 for n in range(1, 17)]
    module.channels[2].disconnect()
    assert not module.channels[2].connected
    with pytest.raises(ValueError):
        module.connections = [True] * 15


def test_channels_are_numbered_from_one(module: vexlo.Module) -> None:
    assert [ch.number for ch in module.channels] == list(range(1, 17)) and len(module.channels) == 16
    for outside in (0, 17, -1):
        with pytest.raises(IndexError):
            module.channels[outside]


def test_trigger_routing_arming_and_the_software_trigger(module: vexlo.Module,
                                                         simulated: sim.SimulatedModule) -> None:
    channel = module.channels[9]
    channel.configure_trigger(vexlo.VEXLO_TRIG_SOFTWARE | vexlo.VEXLO_TRIG_PXI_LINE(3), flag=True)
    assert channel.trigger_source == (0x001 | 0x020, True)
    with pytest.raises(vexlo.InvalidSetupError):  # line 3 is listened to: it cannot be driven too
        module.trigger.lines[3].direction = "driven_mode1"
    module.trigger.lines[4].direction = vexlo.PxiDirection.DRIVEN_MODE2
    assert [line.direction for line in module.trigger.lines][3:5] == ["input", "driven_mode2"]

    channel.initiate()
    assert simulated.peek(CH_CONTROL(9)) & RUN
    sim.clear_trace()
    module.trigger.force()
    assert sim.trace()[-1][:3] == (sim.Op.OUT32, SOFTWARE_TRIGGER, vexlo.VEXLO_FORCE_SOFTWARE)
    channel.abort()
    assert not simulated.peek(CH_CONTROL(9)) & RUN


def test_clocks_and_digital_ports(module: vexlo.Module) -> None:
    module.sample_clocks[2].source = vexlo.VEXLO_SAMPLE_CLK_PXI_LINE(6)
    assert [clock.source for clock in module.sample_clocks] == [0, 26, 0, 0]
    module.system_clock_source = 2
    assert (module.system_clock_source, module.front_clock_io) == (2, 0)
    module.front_clock_io = vexlo.VEXLO_FRONT_CLK_STATE1  # only ever beside system clock source 0
    assert (module.system_clock_source, module.front_clock_io) == (0, 1)
    port = module.dio[2]
    port.direction = "output"
    port.lines = (1, 0, 1, 1)
    assert (port.direction, port.lines) == ("output", (1, 0, 1, 1))
    assert module.dio[1].direction == vexlo.DioDirection.INPUT


def test_values_too_wide_for_their_c_type_are_refused_not_wrapped(module: vexlo.Module) -> None:
    # As a C caller's 0x10001 would become channel... 1 in a ViUInt16: the binding refuses instead.
    with pytest.raises(OverflowError):
        module.channels[1].configure_trigger(0x1_0001)
    with pytest.raises(OverflowError):
        module.sample_clocks[1].source = -1
    assert module.channels[1].trigger_source.mask == 0


def test_texts_reach_the_driver(module: vexlo.Module) -> None:
    # Refused by the driver's date check, so no flash is written; the text got there.
    with pytest.raises(vexlo.InvalidParameterError):
        module.write_calibration_date("20251341")
    assert module.calibration_date != "20251341"


def test_modules_share_a_resource_manager_and_leave_nothing_open(chassis: None) -> None:
    with vexlo.ResourceManager() as rm:
        with rm.open(sim.DEFAULT_RESOURCE) as first:
            second = rm.open(sim.resource(sim.SECOND_MODULE_SLOT))
            assert sim.open_session_count() == 3
            assert first.visa_session != second.visa_session
            second.close()
        assert sim.open_session_count() == 1  # the manager outlives its modules
    assert sim.open_session_count() == 0


def test_a_module_removed_from_the_chassis_raises_connection_lost(module: vexlo.Module,
                                                                  simulated: sim.SimulatedModule) -> None:
    simulated.remove()
    with pytest.raises(vexlo.ConnectionLostError):
        module.channels[1].dc_level = 1.0
    simulated.restore()
    module.channels[1].dc_level = 1.0


def test_reset_returns_the_module_to_its_defaults(module: vexlo.Module, simulated: sim.SimulatedModule) -> None:
    module.channels[3].dc_level = 9.0
    module.channels[3].connect()
    module.dio[1].direction = "output"
    module.reset()
    assert module.connections == (False,) * 16
    assert module.dio[1].direction == "input"
    assert module.channels[3].dc_level == pytest.approx(0.0, abs=VOLT_PER_CODE)
    assert simulated.scope(channels=[3], points=3)[3] == pytest.approx([0.0] * 3, abs=2 * VOLT_PER_CODE)


def test_a_reset_that_meets_unusable_calibration_warns_and_returns(module: vexlo.Module,
                                                                   simulated: sim.SimulatedModule) -> None:
    simulated.erase_data_flash()  # after the open: the session's records were fine, the reset reloads them
    with pytest.warns(vexlo.CalibrationWarning) as caught:
        module.reset()
    assert caught.list[0].message.function == "Vexlo_Reset"


def test_selftest_passes_and_a_stuck_memory_line_fails_it(module: vexlo.Module,
                                                          simulated: sim.SimulatedModule) -> None:
    assert module.selftest() is True
    simulated.stick_memory_data_line(5, True)
    with pytest.raises(vexlo.ReadbackError):
        module.selftest()
