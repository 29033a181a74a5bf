"""What the tests of the vexlo tool through a module server share: a run of the tool on a state directory of its
own (no VEXLO_SERVER* of the caller's environment), the files its commands read, a test certificate."""

from __future__ import annotations

import atexit
import os
import shutil
import subprocess
import tempfile
from pathlib import Path

import pytest

TOOL = os.environ.get("VEXLO_TOOL", "")
RUN_SECONDS = 60


def run_tool(args, state: Path, **env: str) -> subprocess.CompletedProcess:
    environment = {k: v for k, v in os.environ.items() if not k.startswith("VEXLO_SERVER")}
    environment.update(VEXLO_SIM_STATE=str(state), **env)
    return subprocess.run([TOOL, *args], capture_output=True, text=True, timeout=RUN_SECONDS, env=environment)


_SEED: Path | None = None


def initialised_state(state: Path) -> Path:
    """state, made a state directory whose default module is through its first open, copied from one made once a
    test run (VEXLO_SEED_STATE, ctest's panel_seed_state, where set). That open's start-up sequence is a second of
    the driver's busy waits on the real clock: paid for every server and every local state, it was most of these
    tests' processor time, and it is the driver tests' business. A directory that exists is left as it is."""
    global _SEED
    if state.exists():
        return state
    if _SEED is None and os.environ.get("VEXLO_SEED_STATE"):
        _SEED = Path(os.environ["VEXLO_SEED_STATE"])
    if _SEED is None:
        seed = Path(tempfile.mkdtemp(prefix="vexlo-remote-seed-"))
        atexit.register(shutil.rmtree, seed, True)
        run = run_tool(["info"], seed / "state")
        assert run.returncode == 0, run.stderr
        _SEED = seed / "state"
    # The module's files, not the lock of the process that made them.
    shutil.copytree(_SEED, state, ignore=shutil.ignore_patterns("lock"))
    return state


def command_files(tmp_path: Path) -> dict:
    wave = tmp_path / "wave.txt"
    wave.write_text("0, 1.5, 3\n4.5 6\n")
    small = tmp_path / "small.bin"
    small.write_bytes(bytes(1000))
    return {"wave": str(wave), "small": str(small)}


@pytest.fixture
def tool():
    if not TOOL:
        pytest.skip("VEXLO_TOOL names no vexlo")
    return TOOL


def make_certificate(directory: Path) -> tuple[Path, Path]:
    key, cert = directory / "server.key", directory / "server.pem"
    # An elliptic-curve key (P-256): made in a millisecond, where an RSA key of 2048 bits takes a few tenths of a
    # second of processor time; TLS and the checks of the certificate are the same.
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-days", "1", "-subj", "/CN=localhost",
                    "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost",
                    "-keyout", str(key), "-out", str(cert)], check=True, capture_output=True)
    return key, cert
