#!/usr/bin/python3
"""The vexlo tool's input: decimal numbers, sample files read as the library reads them (from a file and from
standard input alike), input that is not a regular file or is too large refused before the module is opened,
identity texts the module could not keep, and output that cannot be written.

Usage: cli_input_test.py PATH_TO_VEXLO [TEST...]. The state directories are made as cli_test.py makes them."""
import json
import os
import subprocess
import sys
import threading
import time
import unittest

import cli_test
from cli_test import CliTest, env_for


def setUpModule():
    cli_test.setUpModule()


def tearDownModule():
    cli_test.tearDownModule()


class DecimalNumbersTest(CliTest):
    def test_channels_and_counts_are_decimal(self):
        # (arguments, what --json says about the channel acted on)
        cases = [
            (("dc", "010", "5"), lambda d: d["channels"][0]["channel"]),
            (("dc", "08", "5"), lambda d: d["channels"][0]["channel"]),
            (("connect", "010", "on"), lambda d: d["channels"][0]["channel"]),
            (("trigger", "source", "010", "software"), lambda d: d["channels"][0]["channel"]),
            (("playback", "010", "--mode", "counted", "--count", "010"), lambda d: d["channels"][0]["repeat_count"]),
        ]
        for args, pick in cases:
            with self.subTest(args=args):
                self.assertEqual(pick(self.json(*args)), 10 if "08" not in args else 8)
        self.vexlo("function", "10", "waveform")
        self.assertEqual(json.loads(self.vexlo("--json", "load", "010", "-", stdin="1 2").stdout)["channel"], 10)

    def test_numbers_the_tool_refuses(self):
        cases = [
            (("dc", "3", ""), "is not a number"),
            (("dc", "3", "0x10"), "hexadecimal"),
            (("dc", "3", "--", "-inf"), "is not a number"),
            (("dc", "3", "-inf"), "-inf"),
            (("dc", "3", "nan"), "is not a number"),
            (("dc", "3", "1e999"), "too large"),
            (("dc", "-3"), "channel number is missing"),
            (("dc", "0x5", "5"), "not one of 1 to 16"),
            (("dc", "99999999999999999999999", "5"), "not one of 1 to 16"),
            (("load", "0x5", "-"), "not one of 1 to 16"),
            (("playback", "3", "--count", "1e3"), "decimal"),
            (("playback", "3", "--count", "0x10"), "decimal"),
            (("reg", "99999999999999999999999"), "from 0 to 0xFFFFFFFF"),
            (("reg", "MODULE_CTRL", "99999999999999999999999"), "is not a number from 0 to"),
            (("sim", "fault", "set", "channel-error", "--value", "nan"), "not a finite decimal number"),
            (("sim", "fault", "set", "channel-error", "--value", "inf"), "not a finite decimal number"),
            (("sim", "fault", "set", "channel-error", "--value", "0x1p3"), "not a finite decimal number"),
            (("cal", "write", "--channels", "1", "--vgain", "nan"), "not a finite decimal number"),
        ]
        before = self.json("dc", "3")["channels"][0]["level"]
        for args, text in cases:
            with self.subTest(args=args):
                p = self.vexlo(*args, expect=2)
                self.assertIn(text, p.stderr)
        self.assertEqual(self.json("dc", "3")["channels"][0]["level"], before)
        self.assertEqual(self.json("sim", "fault", "show")["faults"], [])

    def test_register_offsets_take_decimal_or_hexadecimal_never_octal(self):
        self.assertEqual(self.json("reg", "cfg:0x0")["value"], "0x16105658")
        self.assertEqual(self.json("reg", "32")["register"], "MODULE_CTRL")
        self.assertEqual(self.json("reg", "0x20")["register"], "MODULE_CTRL")
        self.assertEqual(self.json("reg", "064")["register"], "DIGITAL_IO")  # sixty-four, not octal fifty-two


class SampleFilesTest(CliTest):
    def setUp(self):
        super().setUp()
        self.vexlo("function", "5", "waveform")

    def load_both_ways(self, text):
        """The exit status and --json document of loading text from a file and from standard input."""
        path = self.path("samples.txt")
        with open(path, "w") as f:
            f.write(text)
        results = []
        for args, stdin in ((("load", "5", path), None), (("load", "5", "-"), text)):
            p = self.vexlo("--json", *args, stdin=stdin, expect=None)
            doc = json.loads(p.stdout) if p.stdout.strip() else {}
            if "error" in doc:
                doc["error"] = {k: v.replace(path, "standard input") if isinstance(v, str) else v
                                for k, v in doc["error"].items()}
            results.append((p.returncode, doc))
        return results

    def test_a_file_and_standard_input_read_alike(self):
        # (text, exit status, samples stored or a word of the refusal)
        cases = [
            ("0,1.5,3\n4.5\n", 0, 4),
            ("1e 2", 0, 2),  # an exponent mark without digits, as the library reads it
            ("0x10, 1", 0, 2),  # hexadecimal, as the library reads it
            ("1 2 3,", 0, 3),
            ("1 2 3m", 2, "value 3"),
            ("2.5k", 2, "value 1"),
            ("1,,2", 2, "value 1"),
            ("", 2, "no values"),
            ("  \n", 2, "no values"),
            ("nan", 1, "Vexlo_WaveformSetData"),  # read like any value; the library refuses it
        ]
        for text, status, outcome in cases:
            with self.subTest(text=text):
                from_file, from_stdin = self.load_both_ways(text)
                self.assertEqual(from_file, from_stdin)
                self.assertEqual(from_file[0], status)
                if status == 0:
                    self.assertEqual(from_file[1]["samples"], outcome)
                else:
                    self.assertIn(outcome, json.dumps(from_file[1]["error"]))

    def test_the_values_stored_are_the_ones_the_library_reads(self):
        self.vexlo("load", "5", "-", stdin="0x10,1e 2.5\n")
        self.vexlo("playback", "5", "--mode", "counted", "--count", "1", "--period", "10us")
        self.vexlo("trigger", "source", "5", "software")
        self.vexlo("trigger", "initiate", "5")
        self.vexlo("trigger", "force")
        csv = self.path("out.csv")
        self.vexlo("scope", "5", "--duration", "20us", "--step", "10us", "--out", csv)
        _, rows = cli_test.read_csv(csv)
        for row, want in zip(rows, [16.0, 1.0, 2.5]):
            self.assertAlmostEqual(row[1], want, delta=2e-3)

    def test_count_takes_the_first_values_and_refuses_more_than_there_are(self):
        path = self.path("three.txt")
        with open(path, "w") as f:
            f.write("1 2 3 and then some text")
        self.assertEqual(self.json("load", "5", path, "--count", "2")["samples"], 2)
        self.assertIn("fewer than the 4 asked for", self.vexlo("load", "5", path, "--count", "4", expect=2).stderr)

    def test_empty_too_long_and_directory_are_told_apart(self):
        many = self.path("many.txt")
        with open(many, "w") as f:
            f.write("1 " * (1048576 + 1))
        empty = self.path("empty.txt")
        open(empty, "w").close()
        cases = [(empty, "holds no values"), (many, "more than 1,048,576 values"), (self.tmp, "is a directory")]
        for path, text in cases:
            with self.subTest(path=path):
                self.assertIn(text, self.vexlo("load", "5", path, expect=2).stderr)


class InputThatIsNoFileTest(CliTest):
    def test_devices_fifos_and_huge_files_are_refused_at_once(self):
        fifo = self.path("fifo")
        os.mkfifo(fifo)
        sparse = self.path("sparse.txt")
        with open(sparse, "wb") as f:
            f.truncate(10 << 30)  # 10 GiB of nothing, on disk as a hole
        cases = [
            (("load", "5", "/dev/zero"), "not a regular file"),
            (("load", "5", fifo), "not a regular file"),
            (("fpga-update", fifo), "not a regular file"),
            (("fpga-update", self.tmp), "is a directory"),
            (("load", "5", sparse), "more than a sample file can be"),
        ]
        for args, text in cases:
            with self.subTest(args=args):
                start = time.monotonic()
                p = subprocess.run([cli_test.VEXLO, *args], capture_output=True, text=True, timeout=20,
                                   env=env_for(self.state))
                self.assertEqual(p.returncode, 2, p.stderr)
                self.assertIn(text, p.stderr)
                self.assertLess(time.monotonic() - start, 10)

    def test_standard_input_is_read_before_the_module_is_held(self):
        # A load waiting on a pipe that says nothing yet: another process uses the module meanwhile.
        waiting = subprocess.Popen([cli_test.VEXLO, "--json", "load", "5", "-"], stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env_for(self.state))
        try:
            time.sleep(0.2)
            other = subprocess.run([cli_test.VEXLO, "dc", "1"], capture_output=True, text=True, timeout=20,
                                   env=env_for(self.state))
            self.assertEqual(other.returncode, 0, other.stderr)
            self.assertNotIn("waiting for another process", other.stderr)
            self.vexlo("function", "5", "waveform")
            out, err = waiting.communicate(b"1 2 3", timeout=60)
            self.assertEqual(err, b"")
            self.assertEqual(waiting.returncode, 0)
            self.assertEqual(json.loads(out)["samples"], 3)
        finally:
            if waiting.poll() is None:
                waiting.kill()
                waiting.wait()

    def test_standard_input_is_bounded(self):
        # More than any sample file can be: refused once the bound is passed, not after reading it all.
        p = subprocess.Popen([cli_test.VEXLO, "load", "5", "-"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, env=env_for(self.state))
        chunk = b"1 " * (1 << 19)
        written = 0

        def feed():
            nonlocal written
            try:
                while written < (256 << 20):
                    p.stdin.write(chunk)
                    written += len(chunk)
            except (BrokenPipeError, ValueError):
                pass

        feeder = threading.Thread(target=feed)
        feeder.start()
        try:
            p.wait(timeout=60)
        finally:
            if p.poll() is None:
                p.kill()
                p.wait()
            feeder.join(timeout=60)
            p.stdin.close() if not p.stdin.closed else None
        err = p.stderr.read()
        p.stdout.close()
        p.stderr.close()
        self.assertEqual(p.returncode, 2)
        self.assertIn(b"more than 67,108,864 bytes", err)
        self.assertLess(written, 256 << 20)


class IdentityTextsTest(CliTest):
    def test_texts_the_module_would_not_keep_are_refused(self):
        serial = self.json("board-info")["serial_number"]
        cases = [
            (("board-info", "--serial", "X" * 21), "21 characters"),
            (("board-info", "--serial", "VX\t1"), "0x09"),
            (("board-info", "--serial", "VX-\u00e9"), "0xC3"),
            (("board-info", "--revision", "2025\x0701"), "0x07"),
            (("cal", "date", "2025\x1b01"), "0x1B"),
            (("cal", "date", "2025\t0101"), "0x09"),  # the date form would let the tab pass
        ]
        for args, text in cases:
            with self.subTest(args=args):
                p = self.vexlo(*args, expect=2)
                self.assertIn(text, p.stderr)
                self.assertIn("printable ASCII", p.stderr)
        self.assertEqual(self.json("board-info", "--serial", "X" * 20)["serial_number"], "X" * 20)
        self.assertNotEqual(serial, "X" * 20)


class OutputTest(CliTest):
    def test_output_that_cannot_be_written_fails_the_command(self):
        with open("/dev/full", "w") as full:
            p = subprocess.run([cli_test.VEXLO, "info"], stdout=full, stderr=subprocess.PIPE, text=True,
                               env=env_for(self.state), timeout=60)
        self.assertEqual(p.returncode, 1)
        self.assertIn("cannot write standard output", p.stderr)


if __name__ == "__main__":
    cli_test.VEXLO = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=1)
