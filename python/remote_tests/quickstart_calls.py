"""The calls of the examples (and one refusal) on a module, local or through a server, with what each returned and
the registers they leave; run as a program, on a local module of the simulated state VEXLO_SIM_STATE names, with
what it found pickled into a file.

Usage: quickstart_calls.py RESOURCE OUTPUT"""

from __future__ import annotations

import pickle
import sys

import vexlo

# Registers compared between a local and a remote module: the module's control, routing and clocks, and each
# channel block's control, repeat count and DC level (reads without side effects).
MODULE_REGISTERS = (0x20, 0x40, *range(0x50, 0x70, 4), 0x74, *range(0x80, 0x90, 4))
CHANNEL_REGISTERS = tuple(0x100 + 0x40 * (c - 1) + r for c in range(1, 17) for r in (0x00, 0x04, 0x08))
REGISTERS = MODULE_REGISTERS + CHANNEL_REGISTERS


def quickstart(module: vexlo.Module) -> list:
    """The calls of the examples (and one refusal), with what each returned."""
    results: list = []

    def step(name, f):
        try:
            results.append((name, "ok", f()))
        except vexlo.VexloError as e:
            results.append((name, e.status, str(e)))  # the explanation too: the server words it for Python

    ch = module.channels
    step("identity", lambda: module.identity)
    step("sine", lambda: ch[1].sine(1000.0, 10.0, 15.0))
    step("square", lambda: ch[2].square(1000.0, 4.0, 10.0, duty_cycle=40.0))
    step("current mode", lambda: ch[3].configure_output("waveform", "current"))
    step("triangle", lambda: ch[3].triangle(500.0, 0.008, 0.01))
    step("dc mode", lambda: ch[4].configure_output("dc", "voltage"))
    step("dc", lambda: setattr(ch[4], "dc_level", 5.0))
    step("dc too high", lambda: setattr(ch[5], "dc_level", 31.0))
    step("waveform", lambda: ch[6].waveform([0.0, 1.0, 2.0, 3.0] * 64))
    step("playback", lambda: ch[6].configure_playback("counted", 3, 4.0))
    step("connect", lambda: [ch[n].connect() for n in (1, 2, 3, 4)])
    step("trigger source", lambda: [ch[n].configure_trigger(vexlo.VEXLO_TRIG_SOFTWARE) for n in (1, 2, 3, 4)])
    step("initiate", lambda: [ch[n].initiate() for n in (1, 2, 3, 4)])
    step("force", lambda: module.trigger.force(0x0F))
    step("levels", lambda: [round(ch[n].dc_level, 9) for n in range(1, 17)])
    step("playbacks", lambda: [tuple(ch[n].playback) for n in range(1, 17)])
    step("connections", lambda: module.connections)
    step("clock", lambda: module.system_clock_source)
    step("dio", lambda: module.dio[1].lines)
    return results


def main() -> int:
    import vexlo.sim as sim

    resource, output = sys.argv[1:3]
    with vexlo.open(resource) as module:
        results = quickstart(module)
        slot = module.identity.slot
        registers = [sim.module(slot).peek(o) for o in REGISTERS]
    with open(output, "wb") as f:
        pickle.dump((results, registers), f)
    return 0


if __name__ == "__main__":
    sys.exit(main())
