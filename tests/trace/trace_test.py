#!/usr/bin/python3
"""The I/O trace end to end: `vexlo trace run` under the interposer compared call for call with the simulated
VISA's own record of the same process, `show` and `summary` decoding it, `replay` passing and failing at the
right access, bad trace files, what the interposer keeps when a program crashes, and that it never changes what
the program sees.

Usage: trace_test.py PATH_TO_VEXLO PATH_TO_TRACE_SUBJECT [--stand-in=VISA_LIBRARY] [TEST...]. Every test works in a state
directory of its own under a temporary XDG_STATE_HOME, copied from one module initialised once (or from the
folder VEXLO_SEED_STATE names, a module through its first open)."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

VEXLO = None
SUBJECT = None
STAND_IN = None
SEED = None

# The fields that say what a call was and what it got; times and threads differ between the two records.
CALL_KEYS = ("fn", "vi", "rm", "space", "offset", "value", "attr", "status")


def environment(state, **extra):
    env = dict(os.environ)
    env["XDG_STATE_HOME"] = state
    for name in ("VEXLO_SIM_STATE", "VEXLO_TRACE_FILE", "VEXLO_SIM_TRACE_FILE", "LD_PRELOAD"):
        env.pop(name, None)
    env.update(extra)
    return env


def run(state, *args, expect=0, **extra):
    p = subprocess.run(list(args), capture_output=True, text=True, env=environment(state, **extra), timeout=120)
    if expect is not None and p.returncode != expect:
        raise AssertionError(f"{' '.join(args)}: exit {p.returncode}, wanted {expect}\n{p.stdout}{p.stderr}")
    return p


def read_lines(path):
    with open(path) as f:
        return [json.loads(line) for line in f]


def setUpModule():
    global SEED
    SEED = tempfile.mkdtemp(prefix="vexlo-trace-seed-")
    given = os.environ.get("VEXLO_SEED_STATE")
    if given:
        # A module made through its first open once a run (ctest's panel_seed_state): its files, not the lock of
        # the process that made them, where XDG_STATE_HOME puts the simulated module's state.
        shutil.copytree(given, os.path.join(SEED, "vexlo-sim"), ignore=shutil.ignore_patterns("lock"))
    else:
        run(SEED, VEXLO, "info")  # the first open after power-up, once for all tests


def tearDownModule():
    shutil.rmtree(SEED, ignore_errors=True)


class TraceCase(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="vexlo-trace-")
        self.state = os.path.join(self.tmp, "state")
        shutil.copytree(SEED, self.state)

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.tmp, name)

    def vexlo(self, *args, expect=0, **extra):
        return run(self.state, VEXLO, *args, expect=expect, **extra)

    def fresh_state(self):
        """The state as the seed has it again (a run changes the module)."""
        shutil.rmtree(self.state)
        shutil.copytree(SEED, self.state)

    def record_dc(self, name="dc.jsonl", level="5V"):
        trace = self.path(name)
        self.vexlo("trace", "run", "-o", trace, "--", VEXLO, "dc", "3", level)
        return trace


class RecordTest(TraceCase):
    def test_trace_of_dc_matches_the_simulated_visa_call_for_call(self):
        trace, own = self.path("dc.jsonl"), self.path("sim.jsonl")
        p = self.vexlo("trace", "run", "-o", trace, "--", VEXLO, "dc", "3", "5V", VEXLO_SIM_TRACE_FILE=own)
        self.assertIn("channel 3", p.stdout)
        recorded, served = read_lines(trace), read_lines(own)
        self.assertIn("vexlo_trace", recorded[0])
        self.assertTrue(recorded[0]["visa"].endswith("libvexlo_simvisa.so.1"), recorded[0])
        recorded, served = recorded[1:], served[1:]
        self.assertGreater(len(recorded), 100)
        self.assertEqual(len(recorded), len(served))
        for i, (mine, theirs) in enumerate(zip(recorded, served)):
            for key in CALL_KEYS:
                if key in theirs and not (key == "value" and mine["fn"] == "viIn32" and mine["status"] != 0):
                    self.assertEqual(mine.get(key), theirs[key], f"call {i}: {mine} against {theirs}")
            self.assertEqual(mine["seq"], i)
            self.assertGreaterEqual(mine["dur_ns"], 0)
        writes = [c for c in recorded if c["fn"] == "viOut32" and c["offset"] == 0x188]
        self.assertEqual(len(writes), 1, "one write of CH_DC_LEVEL[3]")

    def test_the_program_sees_the_same_with_and_without_the_interposer(self):
        # A failing register read as well: statuses and values reach the program unchanged.
        cases = [(["--json", "info"], None), (["--json", "dc", "3"], None),
                 (["--json", "info"], ["call", "--register", "MODULE_STATUS", "--op", "read", "--status", "VI_ERROR_TMO"]),
                 (["--json", "dc", "3"], ["call", "--register", "CH_DC_LEVEL[3]", "--op", "read", "--status", "VI_ERROR_TMO"])]
        for args, fault in cases:
            with self.subTest(args=args, fault=fault):
                self.fresh_state()
                if fault:
                    self.vexlo("sim", "fault", "set", *fault)
                plain = self.vexlo(*args, expect=None)
                self.fresh_state()
                if fault:
                    self.vexlo("sim", "fault", "set", *fault)
                traced = self.vexlo("trace", "run", "-o", self.path("t.jsonl"), "--", VEXLO, *args, expect=None)
                self.assertEqual(plain.returncode, traced.returncode, (args, fault))
                self.assertEqual(plain.stdout, traced.stdout, (args, fault))
                own = "".join(l for l in traced.stderr.splitlines(True) if not l.startswith("vexlo trace: "))
                self.assertEqual(plain.stderr, own, (args, fault))
                if fault:
                    self.assertEqual(plain.returncode, 1, "the fault took effect")
                    statuses = {c["status"] for c in read_lines(self.path("t.jsonl"))[1:]}
                    self.assertIn(-1073807339, statuses, "the failing read is recorded with its status")

    def test_a_file_that_cannot_be_written_is_said_once_and_nothing_else_changes(self):
        plain = run(self.state, SUBJECT, "exit", "50")
        missing = os.path.join(self.tmp, "no", "such", "dir", "t.jsonl")
        traced = run(self.state, SUBJECT, "exit", "50", LD_PRELOAD=self.interposer(), VEXLO_TRACE_FILE=missing)
        self.assertEqual(plain.stdout, traced.stdout)
        self.assertEqual(traced.stderr.count("vexlo-visatrace:"), 1, traced.stderr)
        self.assertIn("cannot write the trace to " + missing, traced.stderr)

    def test_a_write_that_fails_midway_is_said_once_and_the_program_runs_on(self):
        # The file size limit stops the trace's writes (EFBIG, and SIGXFSZ, which would end the program).
        import resource
        plain = run(self.state, SUBJECT, "exit", "2000")

        def limit():
            resource.setrlimit(resource.RLIMIT_FSIZE, (8192, 8192))

        env = environment(self.state, LD_PRELOAD=self.interposer(), VEXLO_TRACE_FILE=self.path("t.jsonl"))
        traced = subprocess.run([SUBJECT, "exit", "2000"], capture_output=True, text=True, env=env, timeout=120,
                                preexec_fn=limit)
        self.assertEqual(traced.returncode, 0, traced.stderr)
        self.assertEqual(plain.stdout, traced.stdout)
        self.assertEqual(traced.stderr.count("vexlo-visatrace:"), 1, traced.stderr)
        self.assertIn("File too large", traced.stderr)
        self.assertLessEqual(os.path.getsize(self.path("t.jsonl")), 8192)

    def test_a_second_process_writes_beside_the_first(self):
        trace = self.path("t.jsonl")
        p = self.vexlo("trace", "run", "-o", trace, "--", "/bin/sh", "-c", f"{SUBJECT} exit 3 && {SUBJECT} exit 4")
        self.assertEqual(len(read_lines(trace)), 1 + 3 + 3 + 2)
        beside = [f for f in os.listdir(self.tmp) if f.startswith("t.jsonl.")]
        self.assertEqual(len(beside), 1, os.listdir(self.tmp))
        self.assertEqual(len(read_lines(self.path(beside[0]))), 1 + 3 + 4 + 2)
        self.assertIn("exists already", p.stderr)

    def interposer(self):
        return os.path.join(os.path.dirname(VEXLO), "trace", "libvexlo_visatrace.so")

    def test_a_crash_keeps_every_call_before_it(self):
        # The fatal-signal handler writes the buffer; SIGKILL, which no handler sees, comes after a pause longer
        # than the flush period.
        for mode, reads in (("segv", 200), ("abort", 200), ("kill-after-pause", 200)):
            trace = self.path(mode + ".jsonl")
            p = self.vexlo("trace", "run", "-o", trace, "--", SUBJECT, mode, str(reads), expect=None)
            self.assertNotEqual(p.returncode, 0, mode)
            calls = read_lines(trace)[1:]
            self.assertEqual(len(calls), 3 + reads, mode)
            self.assertEqual([c["seq"] for c in calls], list(range(3 + reads)), mode)

    def test_exit_code_and_output_of_the_program_pass_through(self):
        p = self.vexlo("trace", "run", "-o", self.path("t.jsonl"), "--", VEXLO, "dc", "17", "5V", expect=2)
        self.assertIn("vexlo: ", p.stderr)


class StandInTest(TraceCase):
    """The interposer between a program and a VISA library other than ours: the stand-in VISA of the tests
    (tests/visa_standin), whose open of any resource fails with VI_ERROR_RSRC_NFOUND."""

    def stand_in(self):
        source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "visa_standin")
        if STAND_IN:
            return STAND_IN
        if not os.path.exists(os.path.join(source, "visa_standin.c")):
            self.skipTest("no stand-in VISA in this tree (tests/visa_standin)")
        library = self.path("libvisa.so")
        subprocess.run(["cc", "-shared", "-fPIC", "-O1", "-I", os.path.join(source, "include"), "-o", library,
                        os.path.join(source, "visa_standin.c")], check=True, timeout=120)
        return library

    def test_interposer_forwards_to_another_visa_unchanged(self):
        visa = self.stand_in()
        plain = run(self.state, SUBJECT, "exit", "5", LD_PRELOAD=visa)
        trace = self.path("t.jsonl")
        traced = run(self.state, VEXLO, "trace", "run", "-o", trace, "--", SUBJECT, "exit", "5", LD_PRELOAD=visa)
        self.assertEqual(plain.stdout, traced.stdout)
        lines = read_lines(trace)
        self.assertEqual(os.path.realpath(lines[0]["visa"]), os.path.realpath(visa))
        printed = [(l.split()[0], int(l.split()[1])) for l in plain.stdout.splitlines()]
        self.assertEqual([(c["fn"], c["status"]) for c in lines[1:]], printed)
        self.assertEqual(lines[2]["fn"], "viOpen")
        self.assertEqual(lines[2]["status"], -1073807343, "VI_ERROR_RSRC_NFOUND of the stand-in")
        shown = self.vexlo("trace", "show", trace).stdout
        self.assertIn("-> VI_ERROR_RSRC_NFOUND", shown)


class ShowTest(TraceCase):
    def test_show_decodes_register_channel_fields_status_and_pause(self):
        trace = self.record_dc()
        out = json.loads(self.vexlo("--json", "trace", "show", trace, "--register", "CH_DC_LEVEL", "--channel", "3").stdout)
        calls = out["calls"]
        self.assertTrue(calls)
        write = [c for c in calls if c["fn"] == "viOut32"]
        self.assertEqual(len(write), 1)
        w = write[0]
        self.assertEqual((w["register"], w["channel"], w["status"], w["offset"]), ("CH_DC_LEVEL[3]", 3, "VI_SUCCESS", "0x188"))
        self.assertRegex(w["fields"], r"^VOLTAGE_CODE=0x[0-9A-F]{4} CURRENT_CODE=0x[0-9A-F]{4}$")
        self.assertIsInstance(w["pause_ns"], int)
        self.assertTrue(all(c["register"] == "CH_DC_LEVEL[3]" for c in calls))

        text = self.vexlo("trace", "show", trace, "--register", "CH_CONTROL[3]").stdout
        self.assertIn("viIn32 CH_CONTROL[3] (bar0 0x180)", text)
        self.assertIn("TRIG_SOURCE=", text)
        self.assertIn("RUN=0", text)
        self.assertNotIn("CH_DC_LEVEL", text)

    def test_filters_by_channel_and_time(self):
        trace = self.record_dc()
        everything = json.loads(self.vexlo("--json", "trace", "show", trace).stdout)["calls"]
        self.assertEqual(len(everything), len(read_lines(trace)) - 1)
        self.assertEqual(everything[0]["fn"], "viOpenDefaultRM")
        self.assertIsNone(everything[0]["pause_ns"])
        other = json.loads(self.vexlo("--json", "trace", "show", trace, "--channel", "4").stdout)["calls"]
        self.assertEqual(other, [])
        middle = everything[len(everything) // 2]["t_ns"]
        late = json.loads(self.vexlo("--json", "trace", "show", trace, "--from", f"{middle}ns").stdout)["calls"]
        self.assertTrue(late and all(c["t_ns"] >= middle for c in late))
        early = json.loads(self.vexlo("--json", "trace", "show", trace, "--to", f"{middle / 1e9}s").stdout)["calls"]
        self.assertEqual(len(early) + len(late), len(everything) + sum(1 for c in everything if c["t_ns"] == middle))
        self.vexlo("trace", "show", trace, "--register", "NO_SUCH_REGISTER", expect=2)

    def test_summary_counts_per_register_and_pauses(self):
        trace = self.record_dc()
        out = json.loads(self.vexlo("--json", "trace", "summary", trace).stdout)
        self.assertEqual(out["calls"], len(read_lines(trace)) - 1)
        regs = {r["register"]: r for r in out["registers"]}
        self.assertEqual(regs["CH_DC_LEVEL[3]"]["writes"], 1)
        self.assertGreaterEqual(regs["PCI_ID"]["reads"], 1)
        self.assertEqual(out["functions"]["viOpen"], 1)
        self.assertGreater(out["in_pauses_ns"], 0)
        self.assertLessEqual(out["in_pauses_ns"] + out["in_calls_ns"], out["span_ns"] + 1)
        text = self.vexlo("trace", "summary", trace).stdout
        self.assertIn("longest pause", text)


class ReplayTest(TraceCase):
    def test_replay_of_the_same_command_passes(self):
        trace = self.record_dc()
        recorded_output = self.vexlo("dc", "3").stdout  # what the module holds now
        p = self.vexlo("trace", "replay", trace, "--", VEXLO, "dc", "3", "5V")
        self.assertIn("replay: passed", p.stderr)
        self.assertIn("channel 3", p.stdout)
        # "channel 3  4.999896 V (asked for 5 V; ...)": the level read back is the one the recording left.
        self.assertEqual(recorded_output.split()[2], p.stdout.split()[2], (recorded_output, p.stdout))

    def test_replay_with_another_level_fails_at_the_level_write(self):
        trace = self.record_dc()
        calls = read_lines(trace)
        line = next(i + 1 for i, c in enumerate(calls) if c.get("fn") == "viOut32" and c["offset"] == 0x188)
        p = self.vexlo("trace", "replay", trace, "--", VEXLO, "dc", "3", "5.5V", expect=1)
        report = p.stderr
        self.assertIn(f"replay: diverged at call {line - 1} of {len(calls) - 1} ({trace} line {line}): the value written", report)
        self.assertRegex(report, r"recorded: viOut32 CH_DC_LEVEL\[3\] \(bar0 0x188\) session \d+ = 0x[0-9A-F]{8} VOLTAGE_CODE=")
        self.assertRegex(report, r"made:     viOut32 CH_DC_LEVEL\[3\] \(bar0 0x188\) session \d+ = 0x[0-9A-F]{8} VOLTAGE_CODE=")
        self.assertIn("VI_ERROR_SYSTEM_ERROR", report)
        self.assertRegex(report, r"vexlo: Vexlo_ConfigureDcAmplitude.*VI_ERROR_SYSTEM_ERROR")

    def test_calls_left_unmade_are_reported(self):
        trace = self.record_dc()
        p = self.vexlo("trace", "replay", trace, "--", "/bin/true", expect=1)
        self.assertIn("replay: incomplete: the program made 0 of the", p.stderr)
        self.assertIn("line 2: viOpenDefaultRM", p.stderr)

    def test_more_calls_than_recorded(self):
        trace = self.record_dc()
        with open(trace) as f:
            lines = f.readlines()
        short = self.path("short.jsonl")
        with open(short, "w") as f:
            f.writelines(lines[:10])
        p = self.vexlo("trace", "replay", short, "--", VEXLO, "dc", "3", "5V", expect=1)
        self.assertIn("replay: diverged at call 10 of 9: the program makes more calls than the trace holds", p.stderr)


class BadTraceTest(TraceCase):
    def test_show_summary_and_replay_name_the_line_and_why(self):
        good = self.record_dc()
        with open(good) as f:
            lines = f.readlines()
        cases = {
            "not a trace": ("hello\n", 1, "not a vexlo I/O trace"),
            "other JSON": ('{"name": "x"}\n', 1, "not a vexlo I/O trace"),
            "malformed": ("".join(lines[:5]) + '{"seq":4,"fn":\n' + "".join(lines[6:]), 6, "malformed"),
            "truncated": ("".join(lines[:20]) + lines[20][:30], 21, "truncated"),
            "empty": ("", 1, "empty file"),
        }
        for name, (text, line, why) in cases.items():
            bad = self.path(name.replace(" ", "_") + ".jsonl")
            with open(bad, "w") as f:
                f.write(text)
            marker = self.path("ran")
            for args in (["trace", "show", bad], ["trace", "summary", bad],
                         ["trace", "replay", bad, "--", "/usr/bin/touch", marker]):
                p = self.vexlo(*args, expect=1)
                self.assertIn(f"{bad}:{line}: ", p.stderr, (name, args))
                self.assertIn(why, p.stderr, (name, args))
            self.assertFalse(os.path.exists(marker), "replay does not run the program on a bad trace")
        self.vexlo("trace", "show", self.path("absent.jsonl"), expect=1)


if __name__ == "__main__":
    VEXLO = os.path.abspath(sys.argv[1])
    SUBJECT = os.path.abspath(sys.argv[2])
    rest = sys.argv[3:]
    for a in list(rest):
        if a.startswith("--stand-in="):
            STAND_IN = os.path.abspath(a.split("=", 1)[1])
            rest.remove(a)
    unittest.main(argv=[sys.argv[0], "-v"] + rest)
