"""vexlo.sim: the scope of known waveforms and levels, power cycles, faults, peek and poke, and the plot."""

from __future__ import annotations

import sys

import numpy as np
import pytest

import vexlo
import vexlo.sim as sim

SOFTWARE_TRIGGER = 0x78
CH_CONTROL = lambda channel: 0x100 + 0x40 * (channel - 1)  # noqa: E731
CH_DC_LEVEL = lambda channel: CH_CONTROL(channel) + 0x08  # noqa: E731
OUTPUT_RELAY = 1 << 16
PERIOD = 10e-6
STEPS = [1.0, 2.0, 3.0, 4.0]
CALIBRATED = 2 * 33 / 65536  # two DAC steps of the voltage range


def play(module: vexlo.Module, channel: int, mode: str, repeat_count: int = 1) -> float:
    """Plays STEPS on the channel from a software trigger; returns when the channel latched it."""
    ch = module.channels[channel]
    ch.configure_output("waveform", "voltage")
    ch.waveform(np.array(STEPS))
    ch.configure_playback(mode, repeat_count=repeat_count, sample_period_us=PERIOD * 1e6)
    ch.configure_trigger(vexlo.VEXLO_TRIG_SOFTWARE)
    ch.initiate()
    module.trigger.force()
    written = [a.time for a in sim.trace() if a.op == sim.Op.OUT32 and a.offset == SOFTWARE_TRIGGER][-1]
    latched = sim.module().last_trigger(channel)
    assert latched is not None and written - 1e-3 < latched <= written  # during the write the trace records
    return latched


def test_the_scope_shows_a_known_waveform_sample_by_sample(module: vexlo.Module,
                                                           simulated: sim.SimulatedModule) -> None:
    start = play(module, 3, "continuous") + PERIOD / 2  # the middle of every sample
    scope = simulated.scope(channels=[3, 4], start=start, duration=8 * PERIOD, points=8)
    assert scope.channels == (3, 4) and scope.output.shape == (2, 8) and scope.output.dtype == np.float64
    np.testing.assert_allclose(scope.time, start + PERIOD * np.arange(8), rtol=0, atol=1e-12)
    np.testing.assert_allclose(scope[3], STEPS * 2, atol=CALIBRATED)
    assert (scope[4] == 0.0).all()  # channel 4's relay is open
    module.channels[3].disconnect()
    assert (simulated.scope(channels=[3], start=start, points=8)[3] == 0.0).all()


def test_a_counted_playback_holds_its_last_sample(module: vexlo.Module, simulated: sim.SimulatedModule) -> None:
    start = play(module, 9, "counted", repeat_count=2) + PERIOD / 2
    scope = simulated.scope(channels=[9], start=start, duration=12 * PERIOD, points=12)
    np.testing.assert_allclose(scope[9], STEPS * 2 + [4.0] * 4, atol=CALIBRATED)
    from_trigger = simulated.scope(channels=[9], duration=12 * PERIOD, points=12)  # the default start
    # The first instant falls a thousandth of a step after the trigger, on the sample that starts there.
    assert from_trigger.time[0] == pytest.approx(simulated.last_trigger(9) + PERIOD / 1000, abs=1e-9)
    np.testing.assert_allclose(from_trigger[9], scope[9], atol=CALIBRATED)


def test_the_scope_shows_a_dc_level_once_a_trigger_latched_it(module: vexlo.Module,
                                                              simulated: sim.SimulatedModule) -> None:
    channel = module.channels[1]
    channel.dc_level = 5.0
    channel.configure_trigger(vexlo.VEXLO_TRIG_SOFTWARE)
    channel.initiate()
    module.trigger.force()
    assert simulated.last_trigger(2) is None  # not since power-up
    levels = simulated.scope(channels=[1, 2], duration=1e-3, points=50)[1]  # from channel 1's trigger
    np.testing.assert_allclose(levels, 5.0, atol=CALIBRATED)
    assert simulated.dc_output(1) == pytest.approx(levels[0])


def test_a_power_cycle_returns_registers_and_memory_to_power_up(module: vexlo.Module,
                                                                simulated: sim.SimulatedModule) -> None:
    module.channels[2].connect()
    module.channels[2].waveform([7.0] * 8)
    assert simulated.peek(CH_CONTROL(2)) & OUTPUT_RELAY
    simulated.power_cycle()
    assert not simulated.peek(CH_CONTROL(2)) & OUTPUT_RELAY
    assert not module.channels[2].connected  # the session still reaches the module
    assert simulated.samples(2, 8).tolist() == [0] * 8


def test_peek_and_poke_see_the_module_the_driver_drives(module: vexlo.Module,
                                                        simulated: sim.SimulatedModule) -> None:
    module.channels[6].dc_level = 15.0
    code = simulated.peek(CH_DC_LEVEL(6)) & 0xFFFF
    simulated.poke(CH_DC_LEVEL(6), 0)
    assert module.channels[6].dc_level < 1.0
    simulated.poke(CH_DC_LEVEL(6), code)
    assert module.channels[6].dc_level == pytest.approx(15.0, abs=CALIBRATED)


def test_faults_and_output_errors(module: vexlo.Module, simulated: sim.SimulatedModule) -> None:
    sim.add_fault(vexlo.VI_ERROR_SYSTEM_ERROR, op=sim.Op.OUT32, offset=CH_DC_LEVEL(4), persistent=True)
    for _ in range(2):
        with pytest.raises(vexlo.VisaError) as raised:
            module.channels[4].dc_level = 2.0
        assert raised.value.name == "VI_ERROR_SYSTEM_ERROR"
    module.channels[5].dc_level = 2.0  # only that register fails
    sim.clear_faults()
    module.channels[4].dc_level = 2.0

    before = simulated.dc_output(4)
    simulated.set_output_error(4, 0.25)
    assert simulated.dc_output(4) == pytest.approx(before + 0.25)


def test_a_control_of_an_empty_slot_is_refused(chassis: None) -> None:
    with pytest.raises(sim.SimulatorError):
        sim.module(9).power_cycle()
    with pytest.raises(sim.SimulatorError):
        sim.module().dc_output(17)


def test_plot_draws_every_channel(simulated: sim.SimulatedModule) -> None:
    matplotlib = pytest.importorskip("matplotlib")
    matplotlib.use("Agg")
    ax = simulated.scope(channels=[1, 2], points=10).plot()
    assert [line.get_label() for line in ax.get_lines()] == ["channel 1", "channel 2"]


def test_plot_without_matplotlib_says_what_is_missing(simulated: sim.SimulatedModule,
                                                      monkeypatch: pytest.MonkeyPatch) -> None:
    monkeypatch.setitem(sys.modules, "matplotlib", None)
    monkeypatch.setitem(sys.modules, "matplotlib.pyplot", None)
    with pytest.raises(ImportError, match="Matplotlib"):
        simulated.scope(channels=[1], points=4).plot()
