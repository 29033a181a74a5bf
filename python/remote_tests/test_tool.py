"""The vexlo tool through a module server (vexlo --server ADDRESS, or VEXLO_SERVER): the subcommands give the
same output, text and JSON, the same refusals and the same register state as on a module of its own; the
server's token and TLS from the client's side; a server that is not there; subcommands that stay local."""

from __future__ import annotations

import os
import socket
import subprocess
from pathlib import Path

import pytest

TOOL = os.environ.get("VEXLO_TOOL", "")
RUN_SECONDS = 60

# In order, each on the module as the commands before it left it: settings of every group, files the tool reads,
# a self-test, the simulated module's controls, register peeks and pokes, and refusals (a value out of range, a
# call on a running channel, an FPGA image of the wrong size).
COMMANDS = (
    ["info"],
    ["dc", "1", "5"],
    ["function", "3", "--mode", "current"],
    ["dc", "3", "12mA"],
    ["connect", "1-4", "on"],
    ["wave", "2", "--shape", "square", "-f", "2k", "-a", "4", "-o", "10", "--duty", "30"],
    ["load", "5", "{wave}"],
    ["playback", "5", "--mode", "counted", "--count", "7", "--period", "8us"],
    ["trigger", "source", "6", "pxi2", "--flag", "1"],
    ["pxi", "2", "3", "--direction", "mode1"],
    ["clock", "--front", "1", "--sample", "2", "--source", "pxi4"],
    ["dio", "1", "--direction", "out", "--lines", "1010"],
    # Flash writes take their time (seconds on the simulated module too): one form each.
    ["--json", "board-info", "--serial", "VX1610-777777"],
    ["cal", "date", "20250301"],
    ["cal", "write", "--channels", "7", "--vgain", "1.001", "--voffset", "0.002"],
    ["trigger", "initiate", "2"],
    ["function", "2", "--mode", "current"],
    ["dc", "1", "31V"],
    ["fpga-update", "{small}"],
    ["reg", "CH_DC_LEVEL[1]"],
    ["reg", "DIGITAL_IO", "0x5"],
    ["sim", "fault", "set", "channel-error", "--channel", "4", "--value", "0.25"],
    ["sim", "fault", "set", "call", "--register", "MODULE_STATUS", "--op", "read", "--once"],
    ["sim", "fault", "show"],
    ["sim", "fault", "clear"],
    ["selftest"],
    ["sim", "power-cycle"],
    ["reset"],
    ["info"],
)

# Registers compared at the end: the module's control, routing and clocks, and each channel block's control,
# repeat count and DC level.
REGISTERS = ("MODULE_CTRL", "DIGITAL_IO", "PXI_LINE_CONFIG2", "PXI_LINE_CONFIG3", "SAMPLE_CLK_SOURCE2",
             *(f"{r}[{c}]" for c in (1, 2, 3, 5, 7) for r in ("CH_CONTROL", "CH_REPEAT_COUNT", "CH_DC_LEVEL")))


def _run(args, state: Path, **env: str) -> subprocess.CompletedProcess:
    environment = {k: v for k, v in os.environ.items() if not k.startswith("VEXLO_SERVER")}
    environment.update(VEXLO_SIM_STATE=str(state), **env)
    return subprocess.run([TOOL, *args], capture_output=True, text=True, timeout=RUN_SECONDS, env=environment)


def _files(tmp_path: Path) -> dict:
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


def test_subcommands_through_a_server_give_what_they_give_locally(tool, start_server, tmp_path):
    server = start_server("--allow-register-access")
    local_state, client_state = tmp_path / "local", tmp_path / "client"
    files = _files(tmp_path)
    for command in COMMANDS:
        args = [a.format(**files) for a in command]
        forms = ([],) if args[0] == "--json" or args[0] == "cal" else ([], ["--json"])
        for json in forms:
            local = _run([*json, *args], local_state)
            far = _run(["--server", server.address, *json, *args], client_state)
            # The one difference: where the state is kept (the server's directory, not this one).
            far_out = far.stdout.replace(str(server.state), str(local_state))
            assert (far.returncode, far_out, far.stderr) == (local.returncode, local.stdout, local.stderr), args
    assert not client_state.exists(), "the client touched the simulated modules of its own process"
    for name in REGISTERS:
        local = _run(["--json", "reg", name], local_state)
        far = _run(["--server", server.address, "--json", "reg", name], client_state)
        assert local.returncode == 0, local.stderr
        assert far.stdout == local.stdout, name


def test_a_refusal_is_explained_as_locally(tool, shared_server, tmp_path):
    # The explanation comes from the server, worded for the tool: a hint names the tool's own command.
    for args in (["trigger", "initiate", "9"], ["function", "9", "--mode", "current"], ["--json", "dc", "9", "31V"],
                 ["trigger", "abort", "9"]):
        local = _run(args, tmp_path / "local")
        far = _run(["--server", shared_server.address, *args], tmp_path / "client")
        assert (far.returncode, far.stdout, far.stderr) == (local.returncode, local.stdout, local.stderr), args
        if args[0] == "function":
            assert far.returncode == 1 and "vexlo trigger abort 9" in far.stderr, far.stderr


def test_the_scope_of_the_servers_module_is_the_scope_of_a_local_one(tool, start_server, tmp_path):
    server = start_server()
    setup = (["dc", "1", "5"], ["wave", "2", "-a", "4", "-o", "10"], ["connect", "1,2", "on"],
             ["trigger", "initiate", "1,2"], ["trigger", "force"])
    outputs = {}
    for where, state, prefix in (("local", tmp_path / "local", []),
                                 ("far", tmp_path / "client", ["--server", server.address])):
        for args in setup:
            run = _run([*prefix, *args], state)
            assert run.returncode == 0, run.stderr
        csv = tmp_path / f"{where}.csv"
        run = _run([*prefix, "--json", "scope", "1", "2", "-d", "1ms", "-o", str(csv)], state)
        assert run.returncode == 0, run.stderr
        outputs[where] = (run.stdout.replace(str(csv), "OUT"), csv.read_text())
    assert outputs["far"] == outputs["local"]
    too_long = _run(["--server", server.address, "scope", "1", "-d", "2s", "-o", str(tmp_path / "x.csv")],
                    tmp_path / "client")
    assert too_long.returncode == 1 and "INVALID_ARGUMENT" in too_long.stderr, too_long.stderr


def test_register_access_needs_the_server_to_allow_it(tool, start_server, tmp_path):
    server = start_server()
    run = _run(["--server", server.address, "reg", "MODULE_CTRL"], tmp_path / "client")
    assert run.returncode == 1
    assert "PERMISSION_DENIED" in run.stderr and "--allow-register-access" in run.stderr


def test_vexlo_server_works_like_the_option(tool, shared_server, tmp_path):
    assert _run(["--server", shared_server.address, "dc", "8", "2.5"], tmp_path / "a").returncode == 0
    by_option = _run(["--server", shared_server.address, "--json", "dc", "8"], tmp_path / "a")
    by_variable = _run(["--json", "dc", "8"], tmp_path / "b", VEXLO_SERVER=shared_server.address)
    assert by_option.returncode == by_variable.returncode == 0, by_variable.stderr
    assert by_variable.stdout == by_option.stdout and '"level": 2.49' in by_variable.stdout
    assert not (tmp_path / "a").exists() and not (tmp_path / "b").exists()


def test_a_server_that_is_not_there_is_one_line(tool, tmp_path):
    # A port nobody listens on: bound and closed again by this test.
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    run = _run(["--server", f"127.0.0.1:{port}", "info"], tmp_path / "client")
    assert run.returncode == 1
    lines = run.stderr.splitlines()
    assert len(lines) == 1 and lines[0].startswith(f"vexlo: cannot reach the module server at 127.0.0.1:{port} "
                                                   "(UNAVAILABLE: "), run.stderr
    assert run.stdout == ""


def _certificate(directory: Path) -> tuple[Path, Path]:
    key, cert = directory / "server.key", directory / "server.pem"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                    "/CN=localhost", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost",
                    "-keyout", str(key), "-out", str(cert)], check=True, capture_output=True)
    return key, cert


def test_a_secured_server_takes_the_tool_with_its_token_and_ca(tool, start_server, tmp_path):
    key, cert = _certificate(tmp_path)
    token = tmp_path / "token"
    token.write_text("tool-token\n")
    wrong = tmp_path / "wrong"
    wrong.write_text("not-it\n")
    server = start_server("--tls-cert", str(cert), "--tls-key", str(key), "--token-file", str(token))
    base = ["--server", server.address, "--server-ca", str(cert)]
    without = _run([*base, "dc", "1"], tmp_path / "client")
    assert without.returncode == 1 and "UNAUTHENTICATED" in without.stderr and "--server-token-file" in without.stderr
    assert _run([*base, "--server-token-file", str(wrong), "dc", "1"], tmp_path / "client").returncode == 1
    with_token = _run([*base, "dc", "1", "2"], tmp_path / "client", VEXLO_SERVER_TOKEN_FILE=str(token))
    assert with_token.returncode == 0, with_token.stderr
    assert "channel 1" in with_token.stdout
    no_tls = _run(["--server", server.address, "--server-token-file", str(token), "dc", "1"], tmp_path / "client")
    assert no_tls.returncode == 1 and "cannot reach the module server" in no_tls.stderr


def test_mutual_tls_from_the_tool(tool, start_server, tmp_path):
    key, cert = _certificate(tmp_path)
    clients = tmp_path / "clients"
    clients.mkdir()
    client_key, client_cert = _certificate(clients)
    server = start_server("--tls-cert", str(cert), "--tls-key", str(key), "--tls-client-ca", str(client_cert))
    base = ["--server", server.address, "--server-ca", str(cert)]
    run = _run([*base, "--server-cert", str(client_cert), "--server-key", str(client_key), "dc", "2"],
               tmp_path / "client")
    assert run.returncode == 0, run.stderr
    assert _run([*base, "dc", "2"], tmp_path / "client").returncode == 1


@pytest.mark.parametrize("args", [["panel"], ["doctor"], ["demo"],
                                  ["trace", "run", "--output", "t.trace", "--", "true"]])
def test_subcommands_that_need_this_machine_refuse_at_once(tool, args, tmp_path):
    run = _run(["--server", "127.0.0.1:9", *args], tmp_path / "client")
    assert run.returncode == 2, run.stderr
    name = " ".join(args[:2]) if args[0] == "trace" else args[0]
    assert run.stderr.startswith(f"vexlo: {name} does not run through a module server"), run.stderr
    assert not (tmp_path / "client").exists()
