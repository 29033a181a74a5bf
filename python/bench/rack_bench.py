"""A rack on one machine: eight module servers (vexlo serve, each with its own simulated module state), and one
Python client driving all eight at once from a thread per server (DC levels on all 16 channels, a 4,096-sample
waveform, trigger set-up and a software trigger). Prints the calls per second over the rack and the latency of
each kind of call (median and 99th percentile), beside the same client driving one server alone.

    VEXLO_TOOL=build/default/tools/vexlo VEXLO_GRPC_STUBS=build/default/python/grpc PYTHONPATH=python \\
        /usr/bin/python3 python/bench/rack_bench.py [--servers 8] [--rounds 20]
"""

from __future__ import annotations

import argparse
import os
import re
import signal
import statistics
import subprocess
import tempfile
import threading
import time

import vexlo
import vexlo.remote as remote

RESOURCE = "PXI0::CHASSIS1::SLOT2::INSTR"


def start(tool: str, state: str) -> tuple[subprocess.Popen, str]:
    process = subprocess.Popen([tool, "serve", "--listen", "127.0.0.1:0"], stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, text=True, env=dict(os.environ, VEXLO_SIM_STATE=state))
    assert process.stdout is not None
    match = re.search(r"listening on (127\.0\.0\.1:\d+)", process.stdout.readline())
    assert match, "a server did not start"
    return process, match.group(1)


def drive(address: str, rounds: int, latencies: dict[str, list[float]], lock: threading.Lock) -> int:
    own: dict[str, list[float]] = {"dc_level": [], "waveform_4096": [], "trigger": []}
    calls = 0
    wave = [5.0 + 5.0 * ((i % 64) / 64.0) for i in range(4096)]
    with remote.open(address, RESOURCE) as module:
        for _ in range(rounds):
            for n in range(1, 17):
                t = time.perf_counter()
                module.channels[n].dc_level = 1.0 + n
                own["dc_level"].append(time.perf_counter() - t)
                calls += 1
            t = time.perf_counter()
            module.channels[16].waveform(wave)
            own["waveform_4096"].append(time.perf_counter() - t)
            calls += 1
            t = time.perf_counter()
            for n in (1, 2, 3, 4):
                module.channels[n].configure_trigger(vexlo.VEXLO_TRIG_SOFTWARE)
                module.channels[n].initiate()
            module.trigger.force()
            own["trigger"].append(time.perf_counter() - t)
            calls += 9
            for n in (1, 2, 3, 4):
                module.channels[n].abort()
            calls += 4
    with lock:
        for k, v in own.items():
            latencies.setdefault(k, []).extend(v)
    return calls


def run(addresses: list[str], rounds: int) -> tuple[float, dict[str, list[float]]]:
    latencies: dict[str, list[float]] = {}
    lock = threading.Lock()
    counts: list[int] = []
    threads = [threading.Thread(target=lambda a=a: counts.append(drive(a, rounds, latencies, lock)))
               for a in addresses]
    t = time.perf_counter()
    for th in threads:
        th.start()
    for th in threads:
        th.join()
    return sum(counts) / (time.perf_counter() - t), latencies


def report(title: str, rate: float, latencies: dict[str, list[float]]) -> None:
    print(f"{title}: {rate:,.0f} calls/s")
    for kind, values in latencies.items():
        values.sort()
        p99 = values[min(len(values) - 1, len(values) * 99 // 100)]
        print(f"  {kind:14s} median {statistics.median(values) * 1e3:7.3f} ms   p99 {p99 * 1e3:7.3f} ms   "
              f"({len(values)} samples)")


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--servers", type=int, default=8)
    parser.add_argument("--rounds", type=int, default=20)
    args = parser.parse_args()
    tool = os.environ.get("VEXLO_TOOL", "build/default/tools/vexlo")
    with tempfile.TemporaryDirectory() as states:
        servers = [start(tool, os.path.join(states, f"server{i}")) for i in range(args.servers)]
        try:
            addresses = [a for _, a in servers]
            for a in addresses:  # the first open after power-up (start-up second) outside the figures
                remote.open(a, RESOURCE).close()
            report("one server alone", *run(addresses[:1], args.rounds))
            report(f"{args.servers} servers at once, one client", *run(addresses, args.rounds))
        finally:
            for process, _ in servers:
                process.send_signal(signal.SIGTERM)
            for process, _ in servers:
                process.wait(20)


if __name__ == "__main__":
    main()
