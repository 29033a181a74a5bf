"""Servers of their own for each test: register access off, TLS, mutual TLS and the token, a refused listen, a
killed client, a restart, saved state after a crash, a local tool that finds the modules held."""

from __future__ import annotations

import math
import os
import subprocess
import sys
import textwrap
import time

import grpc
import pytest

import vexlo.remote as remote
from tool_support import make_certificate

FIRST = "PXI0::CHASSIS1::SLOT2::INSTR"


def test_register_access_is_off_unless_the_server_allows_it(start_server):
    server = start_server()
    with remote.open(server.address, FIRST) as module:
        with pytest.raises(grpc.RpcError) as e:
            module.read_register(0x20)
        assert e.value.code() == grpc.StatusCode.PERMISSION_DENIED
        assert "--allow-register-access" in e.value.details()


def test_tls_and_token(start_server, tmp_path):
    key, cert = make_certificate(tmp_path)
    token = tmp_path / "token"
    token.write_text("s3cret-token\n")
    server = start_server("--tls-cert", str(cert), "--tls-key", str(key), "--token-file", str(token))
    with remote.open(server.address, FIRST, tls_ca=cert, token="s3cret-token") as module:
        module.channels[1].dc_level = 1.0
    for kwargs, code in (({"tls_ca": cert}, grpc.StatusCode.UNAUTHENTICATED),
                         ({"tls_ca": cert, "token": "wrong"}, grpc.StatusCode.UNAUTHENTICATED),
                         ({"token": "s3cret-token"}, grpc.StatusCode.UNAVAILABLE)):  # no TLS to a TLS server
        with remote.connect(server.address, timeout=5, **kwargs) as client:
            with pytest.raises(grpc.RpcError) as e:
                client.sessions()
            assert e.value.code() == code, kwargs


def test_non_loopback_listen_without_tls_and_token_is_refused_before_binding(tmp_path):
    for extra in ((), ("--token-file", str(tmp_path / "none"))):
        run = subprocess.run([os.environ["VEXLO_TOOL"], "serve", "--listen", "0.0.0.0:0", *extra],
                             capture_output=True, text=True, timeout=30,
                             env=dict(os.environ, VEXLO_SIM_STATE=str(tmp_path / "state")))
        assert run.returncode == 2
        assert "not a loopback address" in run.stderr and "--token-file" in run.stderr
        assert "listening" not in run.stdout


def test_a_client_killed_mid_call_leaves_the_server_and_module_consistent(start_server, tmp_path):
    server = start_server()
    script = textwrap.dedent(f"""
        import vexlo.remote as remote
        m = remote.open({server.address!r}, {FIRST!r}, name="doomed")
        print("open", flush=True)
        while True:
            m.channels[1].waveform([0.5] * 1048576)
    """)
    child = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE, text=True, env=os.environ)
    assert child.stdout is not None and child.stdout.readline().strip() == "open"
    time.sleep(0.5)
    child.kill()
    child.wait(10)
    child.stdout.close()
    with remote.connect(server.address) as client:
        with client.attach("doomed") as module:  # the session stays for its name; the module answers
            module.channels[2].dc_level = 3.0
            assert math.isclose(module.channels[2].dc_level, 3.0, abs_tol=1e-3)
            assert module.channels[1].status is not None


def test_a_session_whose_client_went_away_is_closed_once_unused_for_the_idle_time(start_server, tmp_path):
    server = start_server("--session-idle", "0.5")
    script = textwrap.dedent(f"""
        import time
        import vexlo.remote as remote
        m = remote.open({server.address!r}, {FIRST!r})
        m.channels[1].dc_level = 2.0
        print("open", flush=True)
        time.sleep(60)
    """)
    child = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE, text=True, env=os.environ)
    try:
        assert child.stdout is not None and child.stdout.readline().strip() == "open"
    finally:
        child.kill()
        child.wait(10)
        if child.stdout is not None:
            child.stdout.close()
    with remote.connect(server.address, timeout=10) as client:
        assert len(client.sessions()) == 1
        deadline = time.monotonic() + 10
        while client.sessions():
            assert time.monotonic() < deadline, "the abandoned session was never closed"
            time.sleep(0.1)
        # A client that keeps calling keeps its session past the idle time.
        with client.open(FIRST) as module:
            for _ in range(10):
                module.channels[1].dc_level = 1.0
                time.sleep(0.1)
            assert math.isclose(module.channels[1].dc_level, 1.0, abs_tol=1e-3)
    assert server.stop() == 0
    log = server.log.read_text()
    assert "unused for" in log and "given back (--session-idle 0.5)" in log, log


def test_restart_under_clients(start_server, tmp_path):
    state = tmp_path / "restart-state"
    server = start_server(state=state)
    client = remote.connect(server.address, timeout=10)
    module = client.open(FIRST)
    module.channels[5].dc_level = 12.0
    port = server.port
    assert server.stop() == 0
    with pytest.raises(grpc.RpcError) as e:
        module.channels[5].dc_level
    assert e.value.code() == grpc.StatusCode.UNAVAILABLE
    # The same port and state: the module kept its level (saved at the stop), the old session is gone.
    start_server(state=state, port=port)
    deadline = time.monotonic() + 15
    while True:
        try:
            client.sessions()
            break
        except grpc.RpcError as e:
            assert e.code() == grpc.StatusCode.UNAVAILABLE and time.monotonic() < deadline
            time.sleep(0.1)
    with pytest.raises(grpc.RpcError) as e:
        module.channels[5].dc_level
    assert e.value.code() == grpc.StatusCode.NOT_FOUND
    with client.open(FIRST) as again:
        assert math.isclose(again.channels[5].dc_level, 12.0, abs_tol=1e-3)
    module._handle = None
    client.close()


def test_changes_are_saved_within_a_second_under_a_running_server(start_server, tmp_path):
    state = tmp_path / "saved-state"
    server = start_server(state=state)
    with remote.open(server.address, FIRST) as module:
        module.channels[9].dc_level = 7.0
        time.sleep(1.0)
        # A crash now: the saved state has the level.
        assert server.process is not None
        server.process.kill()
        server.process.wait(10)
        server.process = None
        module._handle = None
    again = start_server(state=state)
    with remote.open(again.address, FIRST) as module:
        assert math.isclose(module.channels[9].dc_level, 7.0, abs_tol=1e-3)


def test_a_local_tool_finds_the_modules_held_by_a_server_at_once(start_server, tmp_path):
    state = tmp_path / "held-state"
    server = start_server(state=state)
    started = time.monotonic()
    run = subprocess.run([os.environ["VEXLO_TOOL"], "info"], capture_output=True, text=True, timeout=30,
                         env=dict(os.environ, VEXLO_SIM_STATE=str(state)))
    assert time.monotonic() - started < 10, "it waited on the lock"
    assert run.returncode == 1
    assert f"held by vexlo serve (pid {server.process.pid}) on {server.address}" in run.stderr
    assert "--ephemeral" in run.stderr
    # A second server on the same state is refused the same way.
    second = subprocess.run([os.environ["VEXLO_TOOL"], "serve", "--listen", "127.0.0.1:0"], capture_output=True,
                            text=True, timeout=30, env=dict(os.environ, VEXLO_SIM_STATE=str(state)))
    assert second.returncode != 0 and "held by vexlo serve" in second.stderr
    server.stop()
    again = subprocess.run([os.environ["VEXLO_TOOL"], "--json", "info"], capture_output=True, text=True, timeout=60,
                           env=dict(os.environ, VEXLO_SIM_STATE=str(state)))
    assert again.returncode == 0, again.stderr


def test_mutual_tls_refuses_a_client_without_a_certificate_the_server_trusts(start_server, tmp_path):
    key, cert = make_certificate(tmp_path)
    clients = tmp_path / "clients"
    clients.mkdir()
    client_key, client_cert = make_certificate(clients)
    server = start_server("--tls-cert", str(cert), "--tls-key", str(key), "--tls-client-ca", str(client_cert))
    with remote.connect(server.address, tls_ca=cert, client_cert=client_cert, client_key=client_key) as client:
        assert any(r.resource == FIRST for r in client.resources())
    with remote.connect(server.address, tls_ca=cert, timeout=5) as stranger:
        with pytest.raises(grpc.RpcError) as e:
            stranger.resources()
        assert e.value.code() == grpc.StatusCode.UNAVAILABLE
