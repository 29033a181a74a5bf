#!/usr/bin/env python3
"""Runs the benchmark programs and prints one table: each figure, its baseline measured in the same run, their
ratio and the figure's target.

    bench/report.py BUILD_DIR [--repetitions N] [--cpu N] [--median]

Every program runs its benchmarks N times (default 5) in random interleaving, so that a figure and its baseline
see the same machine; each row takes the fastest of its repetitions, the least disturbed by other work, or with
--median their median, steadier on a machine that others keep busy. With --cpu the programs are pinned to one
processor (taskset).
"""
import argparse
import json
import os
import shutil
import subprocess
import sys

SAMPLES = 1_048_576
WORDS = SAMPLES // 4

# program, benchmark names it must run
PROGRAMS = {
    "waveform_bench": "SetData_1M|Raw_262144|Raw_786432|DacCode|CreateFromFile_1M|FscanfAndStore_1M|Fscanf_1M|"
                      "TextValueReader_1M|FileChunks_1M|WaveformDelete|Raw_131072",
    "simulator_bench": ".",
    "analog_bench": "ValueToDacCode|MultiplyAdd|DcAmplitude",
    "session_bench": "EntryCheck|Raw_viIn32",
    "timing_bench": "ConfigTrigSource|Raw_SameAccesses",
    "maintenance_bench": "FullMemoryTest|RawFullMemoryLoop",
}


def ns(results, name):
    r = results.get(name)
    if r is None:
        return None
    scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}[r["time_unit"]]
    return r["real_time"] * scale


def run(build, program, pattern, repetitions, cpu, median):
    path = os.path.join(build, "bench", program)
    if not os.path.exists(path):
        print(f"(missing {path}: its rows are left out)", file=sys.stderr)
        return {}
    command = [path, f"--benchmark_filter={pattern}", f"--benchmark_repetitions={repetitions}",
               "--benchmark_enable_random_interleaving=true", "--benchmark_format=json"]
    if cpu is not None and shutil.which("taskset"):
        command = ["taskset", "-c", str(cpu)] + command
    out = subprocess.run(command, check=True, capture_output=True, text=True).stdout
    runs = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("run_type") != "iteration" or b.get("error_occurred"):
            continue
        name = b["run_name"].split("/iterations:")[0].split("/real_time")[0]
        runs.setdefault(name, []).append(b)
    chosen = {}
    for name, bs in runs.items():
        bs.sort(key=lambda b: b["real_time"])
        chosen[name] = bs[(len(bs) - 1) // 2] if median else bs[0]
    return chosen


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--cpu", type=int)
    parser.add_argument("--median", action="store_true")
    args = parser.parse_args()

    r = {}
    for program, pattern in PROGRAMS.items():
        r.update(run(args.build, program, pattern, args.repetitions, args.cpu, args.median))

    rows = []  # (figure, value, unit, baseline name, baseline value, ratio, target text, met)

    def row(figure, value, unit, baseline, base_value, ratio, target, met):
        if value is None or (base_value is None and baseline):
            return
        rows.append((figure, value, unit, baseline, base_value, ratio, target, met))

    def t(name):
        return ns(r, name)

    store, raw_words, raw_786k = t("BM_WaveformSetData_1M"), t("BM_Raw_262144_PrecomputedWords"), t("BM_Raw_786432_viOut32")
    if store and raw_words:
        own = (store - raw_words) / WORDS
        row("store 1M samples: driver's own work per word", own, "ns", "raw writes of its words, per word",
            raw_words / WORDS, store / raw_words, "<= 3 ns a word", own <= 3.0)
    if store and raw_786k:
        row("store 1M samples", store / 1e6, "ms", "786,432 raw viOut32", raw_786k / 1e6, store / raw_786k, "-", None)
    block, scalar = t("BM_ValuesToDacCodes_1M"), t("BM_ValueToDacCode_1M")
    if block and scalar:
        row("block conversion, per sample", block / SAMPLES, "ns", "ValueToDacCode per sample", scalar / SAMPLES,
            scalar / block, "faster", block < scalar)
    for arg, form in (("0", "six decimals"), ("1", "%.17g")):
        load, base = t(f"BM_WaveformCreateFromFile_1M/{arg}"), t(f"BM_FscanfAndStore_1M/{arg}")
        if load and base:
            row(f"file load 1M values ({form}), end to end", load / 1e6, "ms", "fscanf loop + the same store",
                base / 1e6, base / load, ">= 5x", base / load >= 5.0)
        reader, fscanf = t(f"BM_TextValueReader_1M/{arg}"), t(f"BM_Fscanf_1M/{arg}")
        if reader and fscanf:
            row(f"reader alone 1M values ({form})", reader / 1e6, "ms", "fscanf loop into memory", fscanf / 1e6,
                fscanf / reader, ">= 10x", fscanf / reader >= 10.0)
        chunks = t(f"BM_FileChunks_1M/{arg}")
        if reader and chunks:
            row(f"  of which the file's bytes ({form})", chunks / 1e6, "ms", "the reader alone", reader / 1e6,
                chunks / reader, "-", None)
    delete, raw_delete = t("BM_WaveformDelete"), t("BM_Raw_131072_WordWrites")
    if delete and raw_delete:
        row("waveform delete", delete / 1e6, "ms", "131,072 raw word writes", raw_delete / 1e6, delete / raw_delete,
            "-", None)

    floor = t("BM_IndirectCallTableStore")
    for name, what in (("BM_Sim_viOut32_MemDataLo", "simulated viOut32, trace off"),
                       ("BM_Sim_viIn32_ChannelControl", "simulated viIn32, trace off"),
                       ("BM_Sim_viOut32_MemDataLo_SharedBus", "simulated viOut32, bus shared by threads")):
        v = t(name)
        if v and floor:
            row(what, v, "ns", "indirect call + table store", floor, v / floor, "<= 10 ns", v <= 10.0)
    traced, untraced = t("BM_Sim_viOut32_Traced_VirtualClock"), t("BM_Sim_viOut32_Untraced_VirtualClock")
    if traced and untraced:
        row("trace entry (virtual clock)", traced - untraced, "ns", "the same access untraced", untraced,
            traced / untraced, "<= 30 ns", traced - untraced <= 30.0)
    selftest = t("BM_ExtendedSelfTest_VirtualClock")
    if selftest:
        row("extended self-test beyond its pauses", selftest / 1e9, "s", "", None, None, "<= 0.6 s",
            selftest / 1e9 <= 0.6)

    for figure, name, baseline, base_name in (
            ("DC level set", "BM_ConfigureDcAmplitude", "its raw accesses", "BM_RawDcAmplitudeAccesses"),
            ("DAC code rule", "BM_ValueToDacCode", "a multiply-add", "BM_MultiplyAddBaseline"),
            ("entry check", "BM_EntryCheck_QueryVisaInstrHandler", "its raw viIn32", "BM_Raw_viIn32_PciId"),
            ("trigger source on nine lines", "BM_ConfigTrigSource_NineLines", "the same raw accesses",
             "BM_Raw_SameAccesses"),
            ("full memory test", "BM_FullMemoryTest", "the raw transfer loop", "BM_RawFullMemoryLoop")):
        v, b = t(name), t(base_name)
        if v and b:
            unit, div = ("ms", 1e6) if v > 1e6 else (("us", 1e3) if v > 1e4 else ("ns", 1.0))
            row(figure, v / div, unit, baseline, b / div, v / b, "-", None)

    head = ("figure", "value", "baseline (same run)", "value", "ratio", "target", "met")
    table = [head]
    for figure, value, unit, baseline, base_value, ratio, target, met in rows:
        table.append((figure, f"{value:.3g} {unit}", baseline or "-",
                      f"{base_value:.3g} {unit}" if base_value is not None else "-",
                      f"{ratio:.2f}" if ratio is not None else "-", target,
                      "-" if met is None else ("yes" if met else "NO")))
    widths = [max(len(line[i]) for line in table) for i in range(len(head))]
    for i, line in enumerate(table):
        print("  ".join(cell.ljust(w) if k in (0, 2, 5) else cell.rjust(w) for k, (cell, w) in enumerate(zip(line, widths))))
        if i == 0:
            print("  ".join("-" * w for w in widths))
    print(f"\n{'median' if args.median else 'fastest'} of {args.repetitions} interleaved repetitions each; ratios are figure / baseline, or "
          "baseline / figure where the target asks for a speed-up")


if __name__ == "__main__":
    main()
