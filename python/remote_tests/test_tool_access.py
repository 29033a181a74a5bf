"""The vexlo tool through a module server: refusals explained as locally, register access the server must allow,
VEXLO_SERVER, a server that is not there, a server with a token, TLS and mutual TLS, and the subcommands that
need this machine and refuse at once."""

from __future__ import annotations

import socket

import pytest

import vexlo.remote as remote
from tool_support import initialised_state, make_certificate, run_tool, tool  # noqa: F401 (tool: a fixture)


def test_a_refusal_is_explained_as_locally(tool, shared_server, tmp_path):
    # The explanation comes from the server, worded for the tool: a hint names the tool's own command.
    local_state = initialised_state(tmp_path / "local")
    for args in (["trigger", "initiate", "9"], ["function", "9", "--mode", "current"], ["--json", "dc", "9", "31V"],
                 ["trigger", "abort", "9"]):
        local = run_tool(args, local_state)
        far = run_tool(["--server", shared_server.address, *args], tmp_path / "client")
        assert (far.returncode, far.stdout, far.stderr) == (local.returncode, local.stdout, local.stderr), args
        if args[0] == "function":
            assert far.returncode == 1 and "vexlo trigger abort 9" in far.stderr, far.stderr


def test_register_access_needs_the_server_to_allow_it(tool, start_server, tmp_path):
    server = start_server()
    run = run_tool(["--server", server.address, "reg", "MODULE_CTRL"], tmp_path / "client")
    assert run.returncode == 1
    assert "PERMISSION_DENIED" in run.stderr and "--allow-register-access" in run.stderr
    # The refusal ended the command, not the connection: the tool closed its session on the way out.
    with remote.connect(server.address) as client:  # closed again, so the server's stop need not wait for it
        assert client.sessions() == []


def test_vexlo_server_works_like_the_option(tool, shared_server, tmp_path):
    assert run_tool(["--server", shared_server.address, "dc", "8", "2.5"], tmp_path / "a").returncode == 0
    by_option = run_tool(["--server", shared_server.address, "--json", "dc", "8"], tmp_path / "a")
    by_variable = run_tool(["--json", "dc", "8"], tmp_path / "b", VEXLO_SERVER=shared_server.address)
    assert by_option.returncode == by_variable.returncode == 0, by_variable.stderr
    assert by_variable.stdout == by_option.stdout and '"level": 2.49' in by_variable.stdout
    assert not (tmp_path / "a").exists() and not (tmp_path / "b").exists()


def test_a_server_that_is_not_there_is_one_line(tool, tmp_path):
    # A port nobody listens on: bound and closed again by this test.
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    run = run_tool(["--server", f"127.0.0.1:{port}", "info"], tmp_path / "client")
    assert run.returncode == 1
    lines = run.stderr.splitlines()
    assert len(lines) == 1 and lines[0].startswith(f"vexlo: cannot reach the module server at 127.0.0.1:{port} "
                                                   "(UNAVAILABLE: "), run.stderr
    assert run.stdout == ""


def test_a_secured_server_takes_the_tool_with_its_token_and_ca(tool, start_server, tmp_path):
    key, cert = make_certificate(tmp_path)
    token = tmp_path / "token"
    token.write_text("tool-token\n")
    wrong = tmp_path / "wrong"
    wrong.write_text("not-it\n")
    server = start_server("--tls-cert", str(cert), "--tls-key", str(key), "--token-file", str(token))
    base = ["--server", server.address, "--server-ca", str(cert)]
    without = run_tool([*base, "dc", "1"], tmp_path / "client")
    assert without.returncode == 1 and "UNAUTHENTICATED" in without.stderr and "--server-token-file" in without.stderr
    assert run_tool([*base, "--server-token-file", str(wrong), "dc", "1"], tmp_path / "client").returncode == 1
    with_token = run_tool([*base, "dc", "1", "2"], tmp_path / "client", VEXLO_SERVER_TOKEN_FILE=str(token))
    assert with_token.returncode == 0, with_token.stderr
    assert "channel 1" in with_token.stdout
    no_tls = run_tool(["--server", server.address, "--server-token-file", str(token), "dc", "1"], tmp_path / "client")
    assert no_tls.returncode == 1 and "cannot reach the module server" in no_tls.stderr


def test_mutual_tls_from_the_tool(tool, start_server, tmp_path):
    key, cert = make_certificate(tmp_path)
    clients = tmp_path / "clients"
    clients.mkdir()
    client_key, client_cert = make_certificate(clients)
    server = start_server("--tls-cert", str(cert), "--tls-key", str(key), "--tls-client-ca", str(client_cert))
    base = ["--server", server.address, "--server-ca", str(cert)]
    run = run_tool([*base, "--server-cert", str(client_cert), "--server-key", str(client_key), "dc", "2"],
               tmp_path / "client")
    assert run.returncode == 0, run.stderr
    assert run_tool([*base, "dc", "2"], tmp_path / "client").returncode == 1


@pytest.mark.parametrize("args", [["panel"], ["doctor"], ["demo"],
                                  ["trace", "run", "--output", "t.trace", "--", "true"]])
def test_subcommands_that_need_this_machine_refuse_at_once(tool, args, tmp_path):
    run = run_tool(["--server", "127.0.0.1:9", *args], tmp_path / "client")
    assert run.returncode == 2, run.stderr
    name = " ".join(args[:2]) if args[0] == "trace" else args[0]
    assert run.stderr.startswith(f"vexlo: {name} does not run through a module server"), run.stderr
    assert not (tmp_path / "client").exists()


def test_the_process_that_serves_the_panel_serves_the_tool(tool, start_server, tmp_path):
    # vexlo serve --http: the panel's page and the gRPC service over one module host, so a change the tool makes
    # through the server is a change on the module the page shows (its browser test watches the page).
    server = start_server("--http", "127.0.0.1:0")
    run = run_tool(["--server", server.address, "dc", "3", "7"], tmp_path / "client")
    assert run.returncode == 0, run.stderr
    with remote.connect(server.address, timeout=10) as client:
        assert "panel" in [s.name for s in client.sessions()], "the page's own session"
    shown = run_tool(["--server", server.address, "--json", "dc", "3"], tmp_path / "client")
    assert '"level": 6.99' in shown.stdout, shown.stdout
