"""Fixtures: a freshly reset simulated chassis for every test that asks for it (its modules initialised, as an
earlier open leaves them), the default module opened on it, and at the end no open VISA session and no register
misuse seen by any simulated module."""

from __future__ import annotations

import warnings
from typing import Iterator

import pytest

import vexlo
import vexlo.sim as sim

_CHECKED_SLOTS = (sim.DEFAULT_SLOT, sim.SECOND_MODULE_SLOT, sim.NO_WAVEFORM_SLOT)


@pytest.fixture
def chassis() -> Iterator[None]:
    sim.reset()
    # As an earlier open left them: the first open's second of start-up pauses is the driver tests' business.
    for slot in _CHECKED_SLOTS:
        sim.module(slot).mark_initialised()
    yield
    sim.clear_faults()
    for slot in _CHECKED_SLOTS:
        sim.module(slot).restore()
    problems = {slot: sim.module(slot).violations for slot in _CHECKED_SLOTS}
    assert {s: v for s, v in problems.items() if v} == {}
    assert sim.open_session_count() == 0, "a test left a VISA session open"


@pytest.fixture
def module(chassis: None) -> Iterator[vexlo.Module]:
    with warnings.catch_warnings():
        warnings.simplefilter("error")  # the factory module opens without a warning
        opened = vexlo.open(sim.DEFAULT_RESOURCE)
    with opened:
        yield opened


@pytest.fixture
def simulated(chassis: None) -> sim.SimulatedModule:
    return sim.module()
