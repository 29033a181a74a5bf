#!/usr/bin/python3
"""The simulated module's saved state under the vexlo tool when saving goes wrong: a full disk (a small tmpfs where
this machine lets a test mount one, else a file-size limit) fails the command, in its exit status and its JSON,
and leaves the state as it was with no temporary behind; a link at a temporary's name is not followed; a state
file that cannot be read fails the command instead of giving a factory module.

Usage: cli_state_test.py PATH_TO_VEXLO [TEST...]."""
import json
import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

import cli_test
from cli_test import CliTest, env_for


def setUpModule():
    cli_test.setUpModule()


def tearDownModule():
    cli_test.tearDownModule()


def limited(max_bytes):
    """A child that may write no file beyond max_bytes (and gets EFBIG, not SIGXFSZ, when it tries)."""
    def apply():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (max_bytes, max_bytes))
    return apply


class StateFilesTest(CliTest):
    def sim_dir(self):
        return os.path.join(self.state, "vexlo-sim")

    def files(self):
        return sorted(os.listdir(self.sim_dir()))

    def snapshot(self):
        out = {}
        for name in self.files():
            with open(os.path.join(self.sim_dir(), name), "rb") as f:
                out[name] = f.read()
        return out


    def test_a_save_that_fails_fails_the_command_and_keeps_the_old_state(self):
        self.vexlo("function", "5", "waveform")
        self.vexlo("load", "5", "-", stdin=" ".join(str(i % 30) for i in range(4096)))
        before = self.snapshot()
        big = " ".join(str((i % 300) / 10) for i in range(1 << 20))
        # (the command, a file-size limit that stops its save: the module file is the larger of a small state's
        # files, the memory file of a long waveform the larger of that command's)
        cases = [
            (("dc", "3", "7"), 50_000),
            (("sim", "fault", "set", "channel-error", "--channel", "4", "--value", "0.1"), 50_000),
            (("load", "5", "-"), 1_000_000),
        ]
        for args, limit in cases:
            with self.subTest(args=args):
                p = subprocess.run([cli_test.VEXLO, "--json", *args], capture_output=True, text=True, timeout=120,
                                   env=env_for(self.state), preexec_fn=limited(limit),
                                   input=big if args[0] == "load" else None)
                self.assertEqual(p.returncode, 1, p.stderr)
                self.assertIn("error", json.loads(p.stdout))
                self.assertIn("File too large", p.stderr)
                self.assertEqual(self.snapshot(), before)  # every file as it was, no temporary left
        self.assertAlmostEqual(self.json("dc", "3")["channels"][0]["level"], 0.0, delta=1e-3)

    def test_a_full_disk(self):
        mount = tempfile.mkdtemp(prefix="vexlo-full-")
        try:
            if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", mount],
                              capture_output=True).returncode != 0:
                self.skipTest("no tmpfs can be mounted here (the file-size limit test covers a full disk)")
            try:
                state = os.path.join(mount, "state")
                shutil.copytree(self.state, state)
                fd = os.open(os.path.join(mount, "filler"), os.O_WRONLY | os.O_CREAT)
                try:
                    while os.write(fd, b"\0" * 4096) > 0:
                        pass
                except OSError:
                    pass  # full
                finally:
                    os.close(fd)
                before = sorted(os.listdir(os.path.join(state, "vexlo-sim")))
                p = subprocess.run([cli_test.VEXLO, "--json", "dc", "3", "7"], capture_output=True, text=True,
                                   timeout=120, env=env_for(state))
                self.assertEqual(p.returncode, 1, p.stderr)
                self.assertEqual(json.loads(p.stdout)["error"]["export"], "Vexlo_CloseDefaultRM")
                self.assertEqual(sorted(os.listdir(os.path.join(state, "vexlo-sim"))), before)
                os.remove(os.path.join(mount, "filler"))
                p = subprocess.run([cli_test.VEXLO, "--json", "dc", "3"], capture_output=True, text=True,
                                   timeout=120, env=env_for(state))
                self.assertAlmostEqual(json.loads(p.stdout)["channels"][0]["level"], 0.0, delta=1e-3)
            finally:
                subprocess.run(["umount", mount], capture_output=True)
        finally:
            shutil.rmtree(mount, ignore_errors=True)

    @unittest.skipIf(os.geteuid() == 0, "root writes into a read-only directory all the same")
    def test_a_read_only_state_directory(self):
        before = self.snapshot()
        os.chmod(self.sim_dir(), 0o555)
        try:
            p = self.vexlo("--json", "dc", "3", "7", expect=1)
            self.assertIn("not kept", json.loads(p.stdout)["error"]["text"])
        finally:
            os.chmod(self.sim_dir(), 0o755)
        self.assertEqual(self.snapshot(), before)

    def test_a_link_at_a_temporary_is_not_followed(self):
        victim = self.path("victim")
        with open(victim, "w") as f:
            f.write("keep me")
        os.symlink(victim, os.path.join(self.sim_dir(), "slot2.state.new"))
        self.vexlo("dc", "3", "5")
        with open(victim) as f:
            self.assertEqual(f.read(), "keep me")
        self.assertAlmostEqual(self.json("dc", "3")["channels"][0]["level"], 5.0, delta=1e-3)
        self.assertEqual(os.stat(os.path.join(self.sim_dir(), "slot2.state")).st_mode & 0o777, 0o600)

    def test_a_state_file_that_cannot_be_read_fails_the_command(self):
        path = os.path.join(self.sim_dir(), "slot2.state")
        with open(path, "wb") as f:
            f.write(b"VXSIMST2 not a state")
        p = self.vexlo("--json", "dc", "3", expect=1)
        self.assertIn("slot2.state", p.stderr)
        self.assertEqual(json.loads(p.stdout)["error"]["export"], "Vexlo_OpenDefaultRM")
        with open(path, "rb") as f:
            self.assertEqual(f.read(), b"VXSIMST2 not a state")  # not replaced by a factory module


if __name__ == "__main__":
    cli_test.VEXLO = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=1)
