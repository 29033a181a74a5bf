"""Threads sharing a module: every call holds the module's lock, so waveform stores (the memory port's address and
data sequence) and updates of shared registers from several threads never interleave, whether the threads share
one session or each has its own on the same module."""

from __future__ import annotations

import threading
from typing import Callable

import numpy as np
import pytest

import vexlo
import vexlo.sim as sim

SAMPLES = 65536
ROUNDS = 6


def run_together(work: list[Callable[[], None]]) -> None:
    errors: list[BaseException] = []
    start = threading.Barrier(len(work))

    def body(job: Callable[[], None]) -> None:
        try:
            start.wait(timeout=30)
            job()
        except BaseException as error:  # noqa: BLE001 - reported by the test
            errors.append(error)

    threads = [threading.Thread(target=body, args=(job,)) for job in work]
    for t in threads:
        t.start()
    for t in threads:
        t.join(timeout=120)
    assert not any(t.is_alive() for t in threads), "a thread did not finish"
    assert errors == []


def levels(seed: int) -> np.ndarray:
    return np.random.default_rng(seed).uniform(0.0, 30.0, SAMPLES)


@pytest.mark.parametrize("sessions", ["one session", "a session each"])
def test_waveforms_stored_from_two_threads_come_out_whole(module: vexlo.Module, sessions: str) -> None:
    simulated = sim.module()
    sim.trace_enabled(False)  # thousands of accesses a store: the trace is not what this test looks at
    data = {1: levels(1), 2: levels(2)}
    expected = {}
    for channel, samples in data.items():
        module.channels[channel].output_function = "waveform"
        module.channels[channel].waveform(samples)
        expected[channel] = simulated.samples(channel, SAMPLES).copy()
        module.channels[channel].delete_waveform()

    other = module if sessions == "one session" else vexlo.open(sim.DEFAULT_RESOURCE)
    try:
        def store(m: vexlo.Module, channel: int) -> Callable[[], None]:
            def job() -> None:
                for _ in range(ROUNDS):
                    m.channels[channel].waveform(data[channel])
            return job

        run_together([store(module, 1), store(other, 2)])
    finally:
        if other is not module:
            other.close()
    for channel in data:
        assert np.array_equal(simulated.samples(channel, SAMPLES), expected[channel]), f"channel {channel}"


def test_shared_register_updates_from_two_threads_are_all_kept(module: vexlo.Module) -> None:
    # The two digital ports share one register: each update reads it, changes one port's bits and writes it.
    sim.trace_enabled(False)
    other = vexlo.open(sim.DEFAULT_RESOURCE)
    patterns = [(1, 0, 1, 0), (0, 1, 0, 1), (1, 1, 0, 0), (0, 0, 1, 1)]
    final = {port: patterns[(ROUNDS * 8 - 1 + port - 1) % 4] for port in (1, 2)}
    try:
        for port in (1, 2):
            module.dio[port].direction = "output"

        def toggle(m: vexlo.Module, port: int) -> Callable[[], None]:
            def job() -> None:
                for k in range(ROUNDS * 8):
                    m.dio[port].lines = patterns[(k + port - 1) % 4]
            return job

        run_together([toggle(module, 1), toggle(other, 2)])
        assert module.dio[1].lines == final[1]
        assert module.dio[2].lines == final[2]
        # Read-modify-writes of the channel's function register through the properties keep the other half.
        module.channels[3].output_mode = "current"

        def flip_function() -> None:
            for k in range(ROUNDS * 4):
                module.channels[3].output_function = "waveform" if k % 2 == 0 else "dc"

        def flip_relay() -> None:
            for k in range(ROUNDS * 4):
                other.channels[4].connected = k % 2 == 0

        run_together([flip_function, flip_relay])
        assert module.channels[3].output_mode == "current"
    finally:
        other.close()


def test_a_module_closed_by_another_thread_is_refused_not_used(chassis: None) -> None:
    m = vexlo.open(sim.DEFAULT_RESOURCE)
    stop = threading.Event()
    seen: list[BaseException] = []

    def query() -> None:
        while not stop.is_set():
            try:
                m.channels[1].dc_level
            except vexlo.ModuleClosedError as error:
                seen.append(error)
                return

    t = threading.Thread(target=query)
    t.start()
    m.close()
    t.join(timeout=30)
    stop.set()
    assert not t.is_alive()
    assert len(seen) == 1
