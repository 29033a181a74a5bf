#!/usr/bin/python3
"""The vexlo tool end to end: each subcommand's main path against the simulated module (output read from --json),
error exits, the simulated module persisting across processes, plot and CSV files.

Usage: cli_test.py PATH_TO_VEXLO. Every test works in a state directory of its own under a temporary
XDG_STATE_HOME, copied from one module initialised once, so the user's real state directory is never touched."""
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

VEXLO = None
SEED = None  # a state directory holding a module initialised by its first open


def run(state, *args, stdin=None, expect=0, extra_env=None):
    env = dict(os.environ)
    env["XDG_STATE_HOME"] = state
    env.pop("VEXLO_SIM_STATE", None)
    env.update(extra_env or {})
    p = subprocess.run([VEXLO, *args], input=stdin, capture_output=True, text=True, env=env, timeout=120)
    if expect is not None and p.returncode != expect:
        raise AssertionError(f"vexlo {' '.join(args)}: exit {p.returncode}, wanted {expect}\n{p.stdout}{p.stderr}")
    return p


def query(state, *args, expect=0):
    return json.loads(run(state, "--json", *args, expect=expect).stdout)


def env_for(state):
    """The environment of a tool run whose simulated state lives under state (as a user's would)."""
    env = dict(os.environ, XDG_STATE_HOME=state)
    env.pop("VEXLO_SIM_STATE", None)
    return env


def setUpModule():
    global SEED
    SEED = tempfile.mkdtemp(prefix="vexlo-cli-seed-")
    run(SEED, "info")  # the first open after power-up: start-up sequence and reset, once for all tests


def tearDownModule():
    shutil.rmtree(SEED, ignore_errors=True)


class CliTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="vexlo-cli-")
        self.state = os.path.join(self.tmp, "state")
        shutil.copytree(SEED, self.state)

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def vexlo(self, *args, **kw):
        return run(self.state, *args, **kw)

    def json(self, *args, **kw):
        return query(self.state, *args, **kw)

    def path(self, name):
        return os.path.join(self.tmp, name)


class QueriesTest(CliTest):
    def test_info_shows_identity_and_sixteen_channels(self):
        doc = self.json("info")
        self.assertRegex(doc["identity"]["serial_number"], r"^VX1610-")
        self.assertEqual(doc["identity"]["slot"], 2)
        self.assertEqual([c["channel"] for c in doc["channels"]], list(range(1, 17)))
        self.assertTrue(all(c["playback"] is not None for c in doc["channels"]))

    def test_subcommands_set_what_they_show(self):
        self.assertEqual(self.json("function", "3", "waveform", "--mode", "current")["channels"][0],
                         {"channel": 3, "function": "waveform", "mode": "current"})
        wave = self.json("wave", "3", "--shape", "triangle", "-f", "1kHz", "-a", "16mA", "-o", "10mA")
        self.assertEqual(wave["channels"][0]["frequency_hz"], 1000.0)
        play = self.json("playback", "3", "--mode", "counted", "--count", "7")["channels"][0]
        self.assertEqual((play["mode"], play["repeat_count"], play["sample_period_us"]), ("counted", 7, 2.0))
        src = self.json("trigger", "source", "3", "software,pxi2", "--flag", "1")["channels"][0]
        self.assertEqual((src["sources"], src["flag"]), (["software", "pxi2"], 1))
        self.assertEqual(self.json("trigger", "initiate", "3")["initiated"], [3])
        self.assertEqual(self.json("connect", "3")["channels"][0]["relay"], "connected")
        self.assertEqual(self.json("trigger", "force")["forced"], 1)
        self.assertEqual(self.json("trigger", "abort", "3")["aborted"], [3])
        self.assertEqual(self.json("connect", "all", "off")["channels"][2]["relay"], "disconnected")
        self.assertEqual(self.json("pxi", "5", "--direction", "mode2")["lines"], [{"line": 5, "direction": "mode2"}])
        clock = self.json("clock", "--system", "1", "--sample", "2", "--source", "pxi4")
        self.assertEqual((clock["system_clock_source"], clock["front_clock_io"]), (1, 0))
        self.assertEqual(clock["sample_clocks"][1]["source"], "pxi4")
        # Front clock I/O state 1 works with system clock source 0 only, and selects it.
        clock = self.json("clock", "--front", "1")
        self.assertEqual((clock["system_clock_source"], clock["front_clock_io"]), (0, 1))
        dio = self.json("dio", "2", "--direction", "out", "--lines", "1001")["ports"][0]
        self.assertEqual((dio["direction"], dio["lines"]), ("output", [1, 0, 0, 1]))
        self.assertEqual(self.json("cal", "date", "20250301")["calibration_date"], "20250301")
        board = self.json("board-info", "--serial", "VX-TEST-7")
        self.assertEqual(board["serial_number"], "VX-TEST-7")
        coeffs = self.json("cal", "write", "--channels", "5", "--vgain", "1.001")["coefficients"]
        self.assertNotEqual(coeffs[4]["voltage_gain"], coeffs[3]["voltage_gain"])
        self.assertEqual(self.json("reg", "MODULE_CTRL")["register"], "MODULE_CTRL")
        self.assertEqual(self.json("reg", "cfg:0")["value"], "0x16105658")
        self.assertEqual(self.json("selftest")["result"], "passed")
        self.assertTrue(self.json("reset")["reset"])
        # The reset put the defaults back.
        self.assertEqual(self.json("function", "3")["channels"][0]["function"], "dc")

    def test_load_from_a_file_and_from_standard_input(self):
        self.vexlo("function", "6", "waveform")
        wave = self.path("wave.txt")
        with open(wave, "w") as f:
            f.write("0,1.5,3\n4.5\n")
        self.assertEqual(self.json("load", "6", wave)["samples"], 4)
        self.assertEqual(json.loads(run(self.state, "--json", "load", "6", "-", stdin="1 2 3").stdout)["samples"], 3)
        self.assertTrue(self.json("load", "6", "--delete")["deleted"])


class ErrorsTest(CliTest):
    def test_a_failing_export_names_itself_its_status_and_exits_1(self):
        p = self.vexlo("dc", "1", "40", expect=1)
        for text in ("Vexlo_ConfigureDcAmplitude", "VI_ERROR_INV_PARAMETER", "0xBFFF0078", "level 40 V is outside 0 to 30 V"):
            self.assertIn(text, p.stderr)
        err = self.json("dc", "1", "40", expect=1)["error"]
        self.assertEqual((err["export"], err["name"], err["code"]),
                         ("Vexlo_ConfigureDcAmplitude", "VI_ERROR_INV_PARAMETER", "0xBFFF0078"))
        self.assertEqual((err["argument"], err["value"], err["valid"]), ("level", "40 V", "0 to 30 V"))

    # Each row: the command, its exit code, the words that must appear (argument, value, range).
    REFUSALS = [
        (("dc", "1", "31V"), 1, ("Vexlo_ConfigureDcAmplitude", "level 31 V", "0 to 30 V", "voltage mode")),
        (("wave", "1", "-f", "1MHz", "-a", "10", "-o", "15"), 1, ("frequency 1 MHz", "1 Hz to 50 kHz")),
        (("wave", "1", "--shape", "square", "--duty", "90", "-a", "10", "-o", "15"), 1,
         ("duty cycle 90 %", "20 to 80 %")),
        (("wave", "1", "-a", "10", "-o", "28"), 1, ("amplitude 10 V around offset 28 V", "above 30 V")),
        (("cal", "date", "2024-11-05"), 1, ("calibration date '2024-11-05'", "YYYYMMDD")),
        (("playback", "1", "--period", "1ms"), 1, ("sample period 1000 µs", "2 to 512 µs")),
        (("playback", "1", "--count", "0"), 2, ("repeat count 0", "1 to 10000")),
        (("trigger", "force", "--mask", "4"), 1, ("software trigger mask 4", "1 to 3")),
        (("wave", "1", "-a", "10mA", "-o", "15mA"), 2, ("amplitude '10mA' is in amperes", "voltage mode")),
        (("load", "5", "missing.txt", "--count", "3"), 2, ("file 'missing.txt' cannot be opened",)),
        # the command line's own checks, in the same words
        (("pxi", "9"), 2, ("vexlo: lines: 9 is not one of 0 to 8",)),
        (("wave", "1", "--shape", "saw", "-a", "1", "-o", "2"), 2, ("'saw' is not one of sine, square, triangle",)),
        (("panel", "--frame-rate", "0"), 2, ("vexlo: --frame-rate: 0 is not one of 1 to 50",)),
        (("panel", "--frame-rate", "2.5"), 2, ("--frame-rate: '2.5' is not a decimal whole number",)),
    ]

    def test_refusals_name_the_argument_its_value_and_the_range(self):
        for args, code, words in self.REFUSALS:
            p = self.vexlo(*args, expect=code)
            for word in words:
                self.assertIn(word, p.stderr, " ".join(args))

    # Each row: the fault set with vexlo sim fault set, the command, the words its error must hold and not hold.
    TIME_OUTS = [
        (("call", "--register", "MODULE_CTRL", "--status", "VI_ERROR_TMO"), ("clock",),
         ("Vexlo_Open: reading MODULE_CTRL (the module control register) timed out", "no flash wait ran out"),
         ("stayed busy",)),
        (("call", "--register", "CH_DC_LEVEL[3]", "--op", "write", "--status", "VI_ERROR_TMO"), ("dc", "3", "4"),
         ("Vexlo_ConfigureDcAmplitude: writing CH_DC_LEVEL[3] (in channel 3's block) timed out",), ()),
        (("flash-stuck-busy",), ("info",),
         ("Vexlo_Open: the data flash stayed busy before reading the identity texts",), ()),
        (("flash-no-ack",), ("cal", "date", "20250101"),
         ("Vexlo_ConfigCalibrationDate: the data flash did not acknowledge erasing the calibration-date sector",),
         ()),
        (("flash-stuck-busy", "--flash", "fpga"), ("fpga-update", "IMAGE"),
         ("Vexlo_WriteFpgaBits: the FPGA flash stayed busy before erasing the FPGA image region",), ("data flash",)),
    ]

    def test_a_time_out_names_the_operation_that_timed_out(self):
        image = self.path("image.bit")
        with open(image, "wb") as f:
            f.write(b"\x00" * 716800)
        for fault, command, words, absent in self.TIME_OUTS:
            self.vexlo("sim", "fault", "clear")
            self.vexlo("sim", "fault", "set", *fault)
            command = tuple(image if a == "IMAGE" else a for a in command)
            err = self.json(*command, expect=1)["error"]
            self.assertEqual(err["name"], "VI_ERROR_TMO", " ".join(fault))
            for word in words:
                self.assertIn(word, err["text"], " ".join(fault))
            for word in absent:
                self.assertNotIn(word, err["reason"], " ".join(fault))
            self.assertIn("vexlo sim fault clear", err["hint"])

    def test_standard_output_comes_before_the_error_line_in_one_file(self):
        self.vexlo("function", "2", "--mode", "current")
        with open(self.path("both.txt"), "w+") as both:
            p = subprocess.run([VEXLO, "dc", "1,2", "5V"], stdout=both, stderr=both, env=env_for(self.state),
                               timeout=60)
            both.seek(0)
            lines = both.read().splitlines()
        self.assertEqual(p.returncode, 2)
        self.assertTrue(lines[0].startswith("channel 1  "), lines)
        self.assertIn("channel 2 is in current mode", lines[1])

    def test_a_running_channel_says_how_to_stop_it(self):
        self.vexlo("function", "2", "waveform")
        self.vexlo("trigger", "initiate", "2")
        p = self.vexlo("function", "2", "--mode", "current", expect=1)
        self.assertIn("channel 2 is running: stop it first with vexlo trigger abort 2", p.stderr)
        err = self.json("function", "2", "--mode", "current", expect=1)["error"]
        self.assertEqual((err["name"], err["hint"]), ("VI_ERROR_RSRC_BUSY", "stop it first with vexlo trigger abort 2"))

    def test_units_follow_the_channel_mode(self):
        self.vexlo("function", "3", "--mode", "current")
        self.assertIn("is in volts, but channel 3 is in current mode", self.vexlo("dc", "3", "5V", expect=2).stderr)
        self.assertAlmostEqual(self.json("dc", "3", "12mA")["channels"][0]["level"], 0.012, delta=1e-6)
        for spelling in ("5v", "5 V", "5000mV"):
            self.assertAlmostEqual(self.json("dc", "4", spelling)["channels"][0]["level"], 5.0, delta=1e-3)
        for spelling in ("3us", "3µs", "3\u03bcs"):
            self.assertEqual(self.json("playback", "4", "--period", spelling)["channels"][0]["sample_period_us"], 4)

    def test_values_the_module_changed_are_reported_beside_the_request(self):
        p = self.vexlo("playback", "4", "--period", "3us")
        self.assertIn("sample period 4 µs (asked for 3 µs", p.stdout)
        doc = self.json("playback", "4", "--period", "3us")["channels"][0]
        self.assertEqual((doc["sample_period_us"], doc["requested_sample_period_us"]), (4, 3))
        dc = self.json("dc", "4", "5V")["channels"][0]
        self.assertEqual(dc["requested"], 5.0)
        self.assertNotEqual(dc["level"], 5.0)
        self.assertIn("asked for 5 V", self.vexlo("dc", "4", "5V").stdout)

    def test_version_and_unknown_subcommands(self):
        p = self.vexlo("--version")
        for word in ("vexlo ", "driver library", "libvexlo_fundamental", "VISA library"):
            self.assertIn(word, p.stdout)
        self.assertIn("unknown subcommand 'selftes'; did you mean 'selftest'?", self.vexlo("selftes", expect=2).stderr)

    def test_reg_refuses_a_bad_value_before_it_warns_or_writes(self):
        p = self.vexlo("reg", "MODULE_CTRL", "0xZZ", expect=2)
        self.assertNotIn("writing directly", p.stderr)
        offsets = [int(r["offset"], 16) for r in self.json("reg", "--list")["registers"] if r["space"] == "bar0"]
        self.assertEqual(offsets, sorted(offsets))

    def test_a_warning_is_printed_and_exits_0(self):
        self.vexlo("sim", "fault", "set", "call", "--register", "MODULE_STATUS", "--op", "read",
                   "--status", "VI_WARN_UNKNOWN_STATUS")
        p = self.vexlo("info")
        self.assertIn("warning: Vexlo_QueryModuleStatus: VI_WARN_UNKNOWN_STATUS (0x3FFF0085)", p.stderr)

    def test_bad_command_lines_exit_2(self):
        self.vexlo("dc", "17", expect=2)
        self.vexlo("frobnicate", expect=2)
        self.vexlo("wave", "1", expect=2)  # amplitude and offset are required

    def test_a_removed_module_fails_with_its_status(self):
        # The open itself fails: PCI_ID no longer reads the module's identity word.
        self.vexlo("sim", "fault", "set", "removed")
        err = self.json("dc", "1", expect=1)["error"]
        self.assertEqual((err["export"], err["name"]), ("Vexlo_Open", "VI_ERROR_CONN_LOST"))
        self.vexlo("sim", "fault", "clear")
        self.json("dc", "1")

    def test_a_self_test_stopped_by_a_memory_error_reports_the_export(self):
        self.vexlo("sim", "fault", "set", "memory-flip", "--address", "0x8", "--bit", "5")
        # The test ran and failed (result 1): exit 3 whatever its status, with the status and the cause said.
        doc = self.json("selftest", expect=3)
        self.assertEqual((doc["result"], doc["status"]["name"]), ("failed", "VI_ERROR_IO"))
        self.assertIn("word 0x00000008", doc["simulated_cause"])
        self.assertIn("bus error", self.vexlo("selftest", expect=3).stdout)

    def test_a_failed_level_names_the_channel_and_the_level(self):
        self.vexlo("sim", "fault", "set", "channel-error", "--channel", "5", "--value", "0.5")
        p = self.vexlo("selftest", "--extended", expect=3)
        self.assertIn("level test of channel 5 failed at 3 V in voltage mode", p.stdout)

    def test_a_short_fpga_image_is_refused_before_any_flash_change(self):
        image = self.path("short.bit")
        with open(image, "wb") as f:
            f.write(b"\x00" * 1000)
        self.assertEqual(self.json("fpga-update", image, expect=1)["error"]["name"], "VI_ERROR_FILE_IO")

    def test_every_subcommand_has_help(self):
        for cmd in ("info", "reset", "selftest", "dc", "connect", "function", "wave", "load", "playback", "trigger",
                    "pxi", "clock", "dio", "cal", "board-info", "fpga-update", "reg", "scope", "sim", "demo"):
            self.assertIn("Usage", self.vexlo(cmd, "--help").stdout, cmd)


class OutputTest(CliTest):
    # Each row: a command, the labels of its text output, and the keys of its JSON (of the first entry of the
    # list it holds, where it holds one) that carry the same values.
    COLUMNS = [
        (("info",), ("ch", "function", "mode", "relay", "run", "DC level", "trigger (flag)", "playback"),
         "channels", ("channel", "function", "mode", "relay", "run", "dc_level", "trigger_sources", "trigger_flag",
                      "playback")),
        (("clock",), ("system clock source  source0", "front clock I/O      state0", "sample clock 1"), None,
         ("system_clock_source", "system_clock_source_name", "front_clock_io", "front_clock_io_name",
          "sample_clocks")),
        (("playback", "1"), ("channel 1", "continuous", "repeat count", "sample period"), "channels",
         ("channel", "mode", "repeat_count", "sample_period_us")),
        (("trigger", "source", "1"), ("channel 1", "software", "flag"), "channels",
         ("channel", "sources", "mask", "flag")),
        (("dio", "1"), ("port 1", "input", "lines 1-4"), "ports", ("port", "direction", "lines")),
        (("pxi", "3"), ("PXI line 3", "input"), "lines", ("line", "direction")),
        (("board-info",), ("serial number", "board revision"), None, ("serial_number", "board_revision")),
    ]

    def test_json_keys_are_the_text_columns(self):
        for args, labels, listed, keys in self.COLUMNS:
            text = self.vexlo(*args).stdout
            for label in labels:
                self.assertIn(label, text, args)
            doc = self.json(*args)
            entry = doc[listed][0] if listed else doc
            for key in keys:
                self.assertIn(key, entry, args)
        self.assertEqual(self.json("clock")["system_clock_source_name"], "source0")
        self.assertIn("state1 (holds the system clock on source 0)", self.vexlo("clock", "--front", "1").stdout)

    # Each row: a command that changes the module, and the words that say what it did.
    SAYS_WHAT_IT_DID = [
        (("cal", "date", "20250101"), ("calibration date  20250101  (written to the data flash)",)),
        (("board-info", "--serial", "SN-42"), ("serial number   SN-42", "written to the data flash")),
        (("cal", "write", "--channels", "2", "--vgain", "1.001"), ("written to the data flash",)),
        (("reset",), ("module reset",)),
        (("trigger", "force"), ("trigger fired",)),
        (("load", "5", "--delete"), ("waveform deleted",)),
    ]

    def test_every_command_says_what_it_did(self):
        for args, words in self.SAYS_WHAT_IT_DID:
            out = self.vexlo(*args).stdout
            for word in words:
                self.assertIn(word, out, args)
        self.assertTrue(self.json("cal", "date", "20250102")["written"])
        self.assertFalse(self.json("cal", "date")["written"])


class PersistenceTest(CliTest):
    def test_a_level_set_in_one_run_is_read_in_the_next(self):
        self.vexlo("dc", "7", "12.5")
        self.assertAlmostEqual(self.json("dc", "7")["channels"][0]["level"], 12.5, delta=1e-3)

    def test_power_cycle_clears_initialised_and_registers_and_keeps_flash(self):
        self.vexlo("dc", "7", "12.5")
        self.vexlo("board-info", "--serial", "VX-KEPT-1")
        self.assertTrue(self.json("sim", "status")["initialised"])
        self.assertFalse(self.json("sim", "power-cycle")["initialised"])
        self.assertFalse(self.json("sim", "status")["initialised"])
        doc = self.json("info")  # this open initialises the module again, with its reset
        self.assertEqual(doc["identity"]["serial_number"], "VX-KEPT-1")
        self.assertTrue(self.json("sim", "status")["initialised"])
        self.assertAlmostEqual(doc["channels"][6]["dc_level"], 0.0, delta=1e-3)

    def test_ephemeral_runs_see_a_factory_module_and_leave_the_state_alone(self):
        self.vexlo("dc", "7", "12.5")
        self.assertNotAlmostEqual(self.json("--ephemeral", "dc", "7")["channels"][0]["level"], 12.5, delta=1e-3)
        self.assertAlmostEqual(self.json("dc", "7")["channels"][0]["level"], 12.5, delta=1e-3)

    def test_two_processes_at_once_take_turns(self):
        env = dict(os.environ, XDG_STATE_HOME=self.state)
        env.pop("VEXLO_SIM_STATE", None)
        procs = [subprocess.Popen([VEXLO, "dc", str(c), str(c)], env=env, stdout=subprocess.DEVNULL)
                 for c in range(1, 9)]
        self.assertEqual([p.wait(timeout=60) for p in procs], [0] * 8)
        levels = [c["level"] for c in self.json("dc", "1-8")["channels"]]
        for c, level in enumerate(levels, start=1):
            self.assertAlmostEqual(level, c, delta=1e-3)

    def test_factory_flash_restores_the_identity(self):
        serial = self.json("board-info")["serial_number"]
        self.vexlo("board-info", "--serial", "VX-OTHER")
        self.vexlo("sim", "factory-flash")
        self.assertEqual(self.json("board-info")["serial_number"], serial)


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    return struct.unpack(">II", head[16:24])


def read_csv(path):
    with open(path) as f:
        header = f.readline().strip().split(",")
        rows = [[float(x) for x in line.split(",")] for line in f]
    return header, rows


class ScopeTest(CliTest):
    def start_sine(self):
        self.vexlo("function", "1", "waveform")
        self.vexlo("wave", "1", "--shape", "sine", "-f", "1k", "-a", "10", "-o", "15")
        self.vexlo("trigger", "source", "1", "software")
        self.vexlo("trigger", "initiate", "1")
        self.vexlo("trigger", "force")

    def test_plots_have_their_size(self):
        self.start_sine()
        self.vexlo("function", "2", "--mode", "current")
        png = self.path("plot.png")
        self.vexlo("scope", "1", "--out", png)
        self.assertEqual(png_size(png), (1100, 430))  # one panel: volts only
        self.vexlo("scope", "1", "2", "--out", png)
        self.assertEqual(png_size(png), (1100, 786))  # a panel for volts and one for milliamperes
        svg = self.path("plot.svg")
        self.vexlo("scope", "1", "2", "--out", svg)
        with open(svg) as f:
            text = f.read()
        self.assertIn('width="1100pt" height="786pt"', text)

    def test_every_channel_has_its_legend_entry_whole(self):
        self.start_sine()
        png = self.path("all.png")
        doc = self.json("scope", "all", "--duration", "1ms", "--out", png)
        entries = {c["channel"]: c["description"] for c in doc["channels"]}
        self.assertEqual(sorted(entries), list(range(1, 17)))
        self.assertIn("1 kHz, 10 V peak to peak around 15 V", entries[1])
        self.assertIn("sample period 2 µs", entries[1])
        self.assertEqual(entries[5], "DC 0 V")  # an idle channel, never -0.000
        # Sixteen entries need a taller panel than the default 330 pixels: the image grows, nothing is cut.
        self.assertGreater(png_size(png)[1], 430)

    def test_a_1khz_sine_at_2us_has_500_points_a_period(self):
        self.start_sine()
        csv = self.path("sine.csv")
        doc = self.json("scope", "1", "--duration", "3ms", "--out", csv)
        self.assertEqual(doc["samples"], 1501)
        header, rows = read_csv(csv)
        self.assertEqual(header, ["time_s", "ch1_V"])
        values = [r[1] for r in rows]
        self.assertEqual(values[0:500], values[500:1000])
        self.assertAlmostEqual(max(values), 20.0, delta=0.01)
        self.assertAlmostEqual(min(values), 10.0, delta=0.01)
        self.assertAlmostEqual(values[125], 20.0, delta=0.01)  # a quarter period in

    def test_a_counted_waveform_renders_sample_by_sample_then_holds_its_last(self):
        samples = [0.0, 5.0, 10.0, 20.0, 2.5]
        self.vexlo("function", "4", "waveform")
        self.vexlo("load", "4", "-", stdin=" ".join(map(str, samples)))
        self.vexlo("playback", "4", "--mode", "counted", "--count", "2", "--period", "10us")
        self.vexlo("trigger", "source", "4", "software")
        self.vexlo("trigger", "initiate", "4")
        self.vexlo("trigger", "force")
        csv = self.path("counted.csv")
        self.vexlo("scope", "4", "--duration", "200us", "--step", "10us", "--out", csv)
        _, rows = read_csv(csv)
        expected = samples * 2 + [samples[-1]] * (len(rows) - 2 * len(samples))
        for i, (row, want) in enumerate(zip(rows, expected)):
            self.assertAlmostEqual(row[0], i * 10e-6, delta=1e-12)
            self.assertAlmostEqual(row[1], want, delta=2e-3, msg=f"sample {i}")

    def test_an_open_relay_drives_nothing(self):
        self.vexlo("dc", "9", "8")
        csv = self.path("dc.csv")
        self.vexlo("scope", "9", "--duration", "10us", "--out", csv)
        self.assertEqual({r[1] for r in read_csv(csv)[1]}, {0.0})

    def test_demo_writes_its_plot(self):
        doc = json.loads(subprocess.run([VEXLO, "--json", "demo", "--out", self.path("demo.png")], check=True,
                                        capture_output=True, text=True,
                                        env=dict(os.environ, XDG_STATE_HOME=self.state)).stdout)
        self.assertEqual(doc["selftest"], "passed")
        self.assertEqual(png_size(doc["plot"]), (1100, 786))


class DoctorTest(CliTest):
    """vexlo doctor on the simulated VISA, its failures with their hints, and on the stand-in VISA (the build's
    tests/visa_standin library, put in front with LD_PRELOAD as the README's rule says)."""

    def doctor(self, *args, options=(), expect=0, extra_env=None):
        p = run(self.state, "--json", *args, "doctor", *options, expect=expect, extra_env=extra_env)
        doc = json.loads(p.stdout)
        return doc, {c["check"]: c for c in doc["checks"]}

    def test_the_simulated_module_is_found_and_named_simulated(self):
        doc, checks = self.doctor()
        self.assertTrue(doc["ok"])
        self.assertTrue(doc["simulated"])
        self.assertIn("libvexlo_simvisa", doc["visa_library"])
        self.assertEqual(checks["PCI_ID"]["value"], "0x16105658 (the module's identity word)")
        self.assertEqual(checks["slot"]["value"], "2")
        self.assertEqual(checks["initialised"]["value"], "yes")
        self.assertRegex(checks["identity"]["value"], r"^serial VX1610-")
        self.assertTrue(checks["calibration"]["ok"])
        self.assertIn("no hardware", self.vexlo("doctor").stdout)

    def test_each_failure_is_named_with_its_hint(self):
        cases = [  # resource, the check that fails, a word of its hint
            ("PXI0::CHASSIS1::SLOT4::INSTR", "manufacturer id", "another maker"),
            ("PXI0::CHASSIS1::SLOT5::INSTR", "model code", "another model"),
            ("PXI0::CHASSIS1::SLOT9::INSTR", "resource", "no resource of that name"),
            ("GPIB0::12::INSTR", "resource", "not a VISA resource name"),
        ]
        for resource, check, hint in cases:
            with self.subTest(resource=resource):
                doc, checks = self.doctor("--resource", resource, expect=3)
                self.assertFalse(doc["ok"])
                self.assertFalse(checks[check]["ok"])
                self.assertIn(hint, checks[check]["hint"])

    def test_a_module_gone_from_the_bus(self):
        self.vexlo("sim", "fault", "set", "removed")
        doc, checks = self.doctor(expect=3)
        self.assertEqual(checks["PCI_ID"]["value"], "0xFFFFFFFF")
        self.assertIn("gone from the bus", checks["PCI_ID"]["hint"])
        self.assertNotIn("open", checks)

    def test_an_uninitialised_module_is_left_as_it_is(self):
        self.vexlo("sim", "power-cycle")
        doc, checks = self.doctor()
        self.assertEqual(checks["initialised"]["value"], "no, not since power-up")
        self.assertNotIn("open", checks)
        self.assertEqual(self.doctor()[1]["initialised"]["value"], "no, not since power-up")  # still not
        doc, checks = self.doctor("--ephemeral", options=["--open"])
        self.assertTrue(checks["open"]["ok"])

    def test_on_the_stand_in_visa(self):
        standin = os.environ.get("VEXLO_TEST_STANDIN_VISA")
        if not standin:
            self.skipTest("no stand-in VISA built")
        doc, checks = self.doctor(expect=3, extra_env={"LD_PRELOAD": standin})
        self.assertFalse(doc["simulated"])
        self.assertEqual(os.path.realpath(doc["visa_library"]), os.path.realpath(standin))
        self.assertIn("stand-in", doc["visa_maker"])
        self.assertIn("VI_ERROR_RSRC_NFOUND", checks["resource"]["value"])


if __name__ == "__main__":
    VEXLO = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=1)
