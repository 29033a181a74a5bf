"""Fixtures: a freshly reset simulated chassis for every test that asks for it (its modules initialised, as an
earlier open leaves them), the default module opened on it, and at the end no open VISA session and no register
misuse seen by any simulated module."""

from __future__ import annotations

import os
import warnings
from typing import Iterator

import pytest

import vexlo
import vexlo.sim as sim

# The simulated modules live in this process alone, whatever the shell says (the library reads it at load).
os.environ["VEXLO_SIM_STATE"] = "0"

_CHECKED_SLOTS = (sim.DEFAULT_SLOT, sim.SECOND_MODULE_SLOT, sim.NO_WAVEFORM_SLOT)


def _fresh_chassis() -> None:
    sim.reset()
    sim.trace_enabled(True)  # off by default; the tests read it
    # As an earlier open left them: the first open's second of start-up pauses is the driver tests' business.
    for slot in _CHECKED_SLOTS:
        sim.module(slot).mark_initialised()


def _check_chassis() -> None:
    sim.clear_faults()
    for slot in _CHECKED_SLOTS:
        sim.module(slot).restore()
    problems = {slot: sim.module(slot).violations for slot in _CHECKED_SLOTS}
    assert {s: v for s, v in problems.items() if v} == {}
    assert sim.open_session_count() == 0, "a test left a VISA session open"


def _open_default() -> vexlo.Module:
    with warnings.catch_warnings():
        warnings.simplefilter("error")  # the factory module opens without a warning
        return vexlo.open(sim.DEFAULT_RESOURCE)


@pytest.fixture
def chassis() -> Iterator[None]:
    _fresh_chassis()
    yield
    _check_chassis()


@pytest.fixture
def module(chassis: None) -> Iterator[vexlo.Module]:
    with _open_default() as opened:
        yield opened


@pytest.fixture(scope="class")
def shared_module() -> Iterator[vexlo.Module]:
    """One module for every row of a table whose rows leave it as they found it (an open costs tens of
    milliseconds of flash pauses on the real clock); the rows of one test class only."""
    _fresh_chassis()
    with _open_default() as opened:
        yield opened
    _check_chassis()


@pytest.fixture
def simulated(chassis: None) -> sim.SimulatedModule:
    return sim.module()
