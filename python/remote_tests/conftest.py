"""Module servers for the tests: ``vexlo serve`` on 127.0.0.1 port 0 (the port it prints), each with its own
simulated state directory (its module already through its first open: tool_support.initialised_state), stopped
with SIGTERM at the end (killed if it does not stop within ten seconds)."""

from __future__ import annotations

import os
import re
import signal
import subprocess
import time
from pathlib import Path
from typing import Iterator, Optional

import pytest

from tool_support import initialised_state

TOOL = os.environ.get("VEXLO_TOOL", "")
START_SECONDS = 20.0
STOP_SECONDS = 10.0


class ServerProcess:
    def __init__(self, state: Path, *extra: str, port: int = 0) -> None:
        self.state = state
        self.extra = extra
        self.port = port
        self.process: Optional[subprocess.Popen[str]] = None
        self.log = state.parent / f"{state.name}-server.log"

    def start(self) -> "ServerProcess":
        initialised_state(self.state)
        environment = dict(os.environ, VEXLO_SIM_STATE=str(self.state))
        self._log = self.log.open("a")
        self.process = subprocess.Popen([TOOL, "serve", "--listen", f"127.0.0.1:{self.port}", *self.extra],
                                        stdout=subprocess.PIPE, stderr=self._log, text=True, env=environment)
        assert self.process.stdout is not None
        deadline = time.monotonic() + START_SECONDS
        line = ""
        while time.monotonic() < deadline:
            line = self.process.stdout.readline()
            if line or self.process.poll() is not None:
                break
        match = re.search(r"listening on 127\.0\.0\.1:(\d+)", line)
        assert match, f"the server did not start: {line!r}; log: {self.log.read_text()}"
        self.port = int(match.group(1))
        return self

    @property
    def address(self) -> str:
        return f"127.0.0.1:{self.port}"

    def stop(self, sig: int = signal.SIGTERM) -> int:
        if self.process is None:
            return 0
        process, self.process = self.process, None
        if process.poll() is None:
            process.send_signal(sig)
        try:
            code = process.wait(STOP_SECONDS)
        except subprocess.TimeoutExpired:
            process.kill()
            code = process.wait(STOP_SECONDS)
            pytest.fail("the server did not stop on its signal")
        if process.stdout is not None:
            process.stdout.close()
        self._log.close()
        return code


@pytest.fixture
def start_server(tmp_path: Path) -> Iterator:
    if not TOOL:
        pytest.skip("VEXLO_TOOL names no vexlo with serve")
    servers: list[ServerProcess] = []

    def start(*extra: str, state: Optional[Path] = None, port: int = 0) -> ServerProcess:
        server = ServerProcess(state or tmp_path / f"state{len(servers)}", *extra, port=port).start()
        servers.append(server)
        return server

    yield start
    for server in servers:
        server.stop()


@pytest.fixture(scope="module")
def shared_server(tmp_path_factory: pytest.TempPathFactory) -> Iterator[ServerProcess]:
    """One server for the tests that only make calls (its modules' first open runs the start-up second once)."""
    if not TOOL:
        pytest.skip("VEXLO_TOOL names no vexlo with serve")
    server = ServerProcess(tmp_path_factory.mktemp("shared") / "state", "--allow-register-access").start()
    yield server
    assert server.stop() == 0
