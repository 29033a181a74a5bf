"""The cost of the Python binding beside the same calls from C, in one process on one session of the simulated
module (the access trace off, as for the C benchmarks):

- one DC level set: ``module.channels[1].dc_level = x`` (and the thin layer's call) beside
  ``Vexlo_ConfigureDcAmplitude`` in a C loop;
- a 1,048,576-sample waveform store: ``module.channels[1].waveform(array)`` of a NumPy float64 array beside
  ``Vexlo_WaveformSetData`` from C on the same array.

Each round times every variant once, in turn, so drifts of a noisy machine hit all alike; the table shows the
median of the rounds and each figure's ratio to its C baseline.

    VEXLO_LIBRARY=build/default /usr/bin/python3 python/bench/binding_bench.py [--rounds N]
"""

from __future__ import annotations

import argparse
import ctypes
import os
import statistics
import sys
import time
from pathlib import Path
from typing import Callable

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
os.environ["VEXLO_SIM_STATE"] = "0"  # the simulated module of this process alone

import numpy as np  # noqa: E402

import vexlo  # noqa: E402
import vexlo.sim as sim  # noqa: E402
from vexlo import _loader, capi  # noqa: E402

SAMPLES = vexlo.VEXLO_WAVEFORM_MAX_SAMPLES


def load_baseline() -> ctypes.CDLL:
    lib = _loader.load_side_library("libvexlo_bench_baseline.so", capi.library().cdll)
    lib.vexlo_bench_dc_level.argtypes = [capi.ModuleSessionPtr, ctypes.c_uint16, ctypes.c_double, ctypes.c_uint64]
    lib.vexlo_bench_dc_level.restype = ctypes.c_double
    lib.vexlo_bench_waveform_store.argtypes = [capi.ModuleSessionPtr, ctypes.c_uint16, ctypes.c_uint32,
                                               ctypes.POINTER(ctypes.c_double), ctypes.c_uint64]
    lib.vexlo_bench_waveform_store.restype = ctypes.c_double
    return lib


def per_call_ns(body: Callable[[], None], iterations: int) -> float:
    start = time.perf_counter_ns()
    for _ in range(iterations):
        body()
    return (time.perf_counter_ns() - start) / iterations


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--calls", type=int, default=20000, help="DC level sets per round and variant")
    parser.add_argument("--stores", type=int, default=3, help="waveform stores per round and variant")
    args = parser.parse_args()

    baseline = load_baseline()
    sim.reset()
    sim.trace_enabled(False)
    samples = np.linspace(0.0, 30.0, SAMPLES, dtype=np.float64)
    figures: dict[str, list[float]] = {}

    with vexlo.open(sim.DEFAULT_RESOURCE) as module:
        channel = module.channels[1]
        handle = module._handle
        thin = module.library.Vexlo_ConfigureDcAmplitude
        pointer = samples.ctypes.data_as(ctypes.POINTER(ctypes.c_double))

        def dc_pythonic() -> None:
            channel.dc_level = 5.0

        def dc_thin() -> None:
            thin(handle, 1, 5.0)

        def store_pythonic() -> None:
            channel.waveform(samples)

        variants: list[tuple[str, Callable[[], float]]] = [
            ("dc level, C", lambda: baseline.vexlo_bench_dc_level(handle, 1, 5.0, args.calls)),
            ("dc level, vexlo.capi", lambda: per_call_ns(dc_thin, args.calls)),
            ("dc level, channel.dc_level = x", lambda: per_call_ns(dc_pythonic, args.calls)),
            ("waveform 1M, C", lambda: baseline.vexlo_bench_waveform_store(handle, 1, SAMPLES, pointer,
                                                                          args.stores)),
            ("waveform 1M, channel.waveform(array)", lambda: per_call_ns(store_pythonic, args.stores)),
        ]
        for _ in range(args.rounds):
            for name, measure in variants:
                figure = measure()
                if figure < 0:
                    raise SystemExit(f"{name}: a call failed")
                figures.setdefault(name, []).append(figure)

    sim.trace_enabled(True)
    medians = {name: statistics.median(values) for name, values in figures.items()}
    print(f"{'':40s} {'median':>14s} {'vs C':>7s}   ({args.rounds} rounds)")
    for name, value in medians.items():
        base = medians["dc level, C"] if name.startswith("dc") else medians["waveform 1M, C"]
        shown = f"{value:10.0f} ns" if value < 1e6 else f"{value / 1e6:10.2f} ms"
        print(f"{name:40s} {shown:>14s} {value / base:6.2f}x")
    return 0


if __name__ == "__main__":
    sys.exit(main())
