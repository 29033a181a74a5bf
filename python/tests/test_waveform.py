"""Waveforms from Python: buffers handed to the driver in place (the pointer it gets is the caller's memory),
the refusals of buffers that are not native float64 in one block, and the waveform paths of the channel."""

from __future__ import annotations

import array
import ctypes
from typing import Any, Callable, NamedTuple

import numpy as np
import pytest

import vexlo
import vexlo.sim as sim

VALUES = [0.0, 0.5, 7.25, 15.0, 29.999, 3.0, 12.0]


class Spy:
    """Stands in for Vexlo_WaveformSetData: records the pointer and count it was handed, then calls through."""

    def __init__(self, real: Any) -> None:
        self.real = real
        self.calls: list[tuple[int, int]] = []

    def __call__(self, session: Any, channel: int, count: int, data: Any) -> int:
        self.calls.append((ctypes.cast(data, ctypes.c_void_p).value or 0, count))
        return self.real(session, channel, count, data)


@pytest.fixture
def spy(shared_module: vexlo.Module, monkeypatch: pytest.MonkeyPatch) -> Spy:
    recorder = Spy(shared_module.library.Vexlo_WaveformSetData)
    monkeypatch.setattr(shared_module.library, "Vexlo_WaveformSetData", recorder)
    return recorder


def numpy_read_only() -> tuple[Any, int]:
    a = np.array(VALUES)
    a.flags.writeable = False
    return a, a.ctypes.data


def numpy_slice() -> tuple[Any, int]:
    whole = np.array([9.0] * 3 + VALUES + [9.0] * 2)
    part = whole[3:-2]  # a view into the middle of another array's memory
    return part, whole.ctypes.data + 3 * 8


def array_module() -> tuple[Any, int]:
    a = array.array("d", VALUES)
    return a, a.buffer_info()[0]


def bytes_cast() -> tuple[Any, int]:
    raw = np.array(VALUES).tobytes()  # immutable bytes: only a read-only export exists
    return memoryview(raw).cast("d"), ctypes.cast(ctypes.c_char_p(raw), ctypes.c_void_p).value


def ctypes_array() -> tuple[Any, int]:
    a = (ctypes.c_double * len(VALUES))(*VALUES)
    return a, ctypes.addressof(a)


class BufferCase(NamedTuple):
    id: str
    make: Callable[[], tuple[Any, int]]  # the samples and the address the driver must be handed


def numpy_plain() -> tuple[Any, int]:
    a = np.array(VALUES, dtype=np.float64)
    return a, a.ctypes.data


BUFFER_CASES = [
    BufferCase("numpy float64", numpy_plain),
    BufferCase("numpy read-only", numpy_read_only),
    BufferCase("numpy slice view", numpy_slice),
    BufferCase("array.array d", array_module),
    BufferCase("bytes cast to d", bytes_cast),
    BufferCase("ctypes array", ctypes_array),
]


class RefusedCase(NamedTuple):
    id: str
    samples: Callable[[], Any]
    message: str


REFUSED_CASES = [
    RefusedCase("float32", lambda: np.zeros(8, dtype=np.float32), "format 'f'"),
    RefusedCase("int64", lambda: np.zeros(8, dtype=np.int64), "format 'l'"),
    RefusedCase("big-endian float64", lambda: np.zeros(8, dtype=">f8"), "format '>d'"),
    RefusedCase("strided view", lambda: np.zeros(16)[::2], "C-contiguous"),
    RefusedCase("Fortran order", lambda: np.asfortranarray(np.zeros((4, 2))), "C-contiguous"),
    RefusedCase("raw bytes", lambda: bytes(64), "format 'B'"),
]


class TestBuffers:
    @pytest.mark.parametrize("case", BUFFER_CASES, ids=[c.id for c in BUFFER_CASES])
    def test_a_float64_buffer_is_stored_in_place(self, shared_module: vexlo.Module, spy: Spy,
                                                 case: BufferCase) -> None:
        channel = shared_module.channels[5]
        channel.waveform(list(VALUES))  # copied: the codes a correct store gives
        expected = sim.module().samples(5, len(VALUES))
        channel.waveform(np.full(len(VALUES), 1.0))  # something else in between
        samples, address = case.make()
        channel.waveform(samples)
        assert spy.calls[-1] == (address, len(VALUES))  # the caller's own memory, not a copy
        assert sim.module().samples(5, len(VALUES)).tolist() == expected.tolist()

    @pytest.mark.parametrize("case", REFUSED_CASES, ids=[c.id for c in REFUSED_CASES])
    def test_a_buffer_not_laid_out_as_float64_is_refused_before_the_driver(self, shared_module: vexlo.Module,
                                                                          spy: Spy, case: RefusedCase) -> None:
        with pytest.raises(TypeError, match=case.message):
            shared_module.channels[1].waveform(case.samples())
        assert spy.calls == []


def test_the_driver_refuses_what_the_module_cannot_hold(module: vexlo.Module) -> None:
    channel = module.channels[2]
    with pytest.raises(vexlo.InvalidParameterError):
        channel.waveform(np.array([], dtype=np.float64))
    with pytest.raises(vexlo.InvalidParameterError):
        channel.waveform(np.zeros(vexlo.VEXLO_WAVEFORM_MAX_SAMPLES + 1))
    with pytest.raises(vexlo.InvalidParameterError):
        channel.waveform([1.0, 31.0])
    channel.initiate()
    with pytest.raises(vexlo.BusyError):
        channel.waveform([1.0])
    channel.abort()


def test_a_module_without_waveform_memory_says_so(chassis: None) -> None:
    with vexlo.open(sim.resource(sim.NO_WAVEFORM_SLOT)) as module:
        with pytest.raises(vexlo.NotSupportedError):
            module.channels[1].sine(frequency=1000.0, amplitude=2.0, offset=5.0)


def test_standard_shapes_set_their_sample_period(module: vexlo.Module, simulated: sim.SimulatedModule) -> None:
    channel = module.channels[6]
    channel.sine(frequency=100.0, amplitude=4.0, offset=10.0)
    assert channel.playback.sample_period_us == 6.0  # 100 Hz: 6 us samples
    channel.square(frequency=1000.0, amplitude=4.0, offset=10.0, duty_cycle=25.0)
    codes = simulated.samples(6, 500)  # 1000 Hz: 500 samples of 2 us, the first quarter high
    assert (codes[:125] == codes[0]).all() and (codes[125:] == codes[-1]).all() and codes[0] > codes[-1]
    with pytest.raises(vexlo.InvalidParameterError):
        channel.triangle(frequency=1000.0, amplitude=10.0, offset=4.0)  # would go below 0 V


def test_playback_settings_round_trip(module: vexlo.Module) -> None:
    channel = module.channels[8]
    channel.configure_playback("counted", repeat_count=12, sample_period_us=3.0)
    assert channel.playback == ("counted", 12, 4.0)  # 3 us rounds up to the next even microsecond
    channel.configure_playback(vexlo.PlaybackMode.CONTINUOUS, repeat_count=5, sample_period_us=512.0)
    assert channel.playback == (vexlo.PlaybackMode.CONTINUOUS, 12, 512.0)  # continuous keeps the count


def test_waveform_file_and_delete(module: vexlo.Module, simulated: sim.SimulatedModule, tmp_path: Any) -> None:
    path = tmp_path / "ramp.txt"
    path.write_text("0.0, 10.0\n20.0,30.0\n")
    channel = module.channels[11]
    channel.waveform_from_file(path, 4)
    codes = simulated.samples(11, 4)
    assert codes.tolist() == sorted(codes.tolist()) and len(set(codes.tolist())) == 4
    with pytest.raises(vexlo.FileFormatError):
        channel.waveform_from_file(path, 5)
    with pytest.raises(vexlo.InvalidParameterError):
        channel.waveform_from_file(tmp_path / "missing.txt", 1)
    channel.delete_waveform()
    assert simulated.samples(11, 4).tolist() == [0, 0, 0, 0]
