"""What the tests of the vexlo tool through a module server share: a run of the tool on a state directory of its
own (no VEXLO_SERVER* of the caller's environment), the files its commands read, a test certificate."""

from __future__ import annotations

import os
import subprocess
from pathlib import Path

import pytest

TOOL = os.environ.get("VEXLO_TOOL", "")
RUN_SECONDS = 60


def run_tool(args, state: Path, **env: str) -> subprocess.CompletedProcess:
    environment = {k: v for k, v in os.environ.items() if not k.startswith("VEXLO_SERVER")}
    environment.update(VEXLO_SIM_STATE=str(state), **env)
    return subprocess.run([TOOL, *args], capture_output=True, text=True, timeout=RUN_SECONDS, env=environment)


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
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                    "/CN=localhost", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost",
                    "-keyout", str(key), "-out", str(cert)], check=True, capture_output=True)
    return key, cert
