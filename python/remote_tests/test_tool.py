"""The vexlo tool through a module server (vexlo --server ADDRESS): a table of subcommands gives the same output,
text and JSON, and leaves the same register state as on a module of the tool's own; the scope of the server's
simulated module. Refusals, secured servers and the rest: test_tool_access.py."""

from __future__ import annotations

from tool_support import command_files, initialised_state, run_tool, tool  # noqa: F401 (tool: a fixture)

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
    ["reg", "CH_WAVE_LENGTH[1]"],  # a read of a write-only register: the simulated module reports the misuse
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


def test_subcommands_through_a_server_give_what_they_give_locally(tool, start_server, tmp_path):
    server = start_server("--allow-register-access")
    local_state, client_state = initialised_state(tmp_path / "local"), tmp_path / "client"
    files = command_files(tmp_path)
    for command in COMMANDS:
        args = [a.format(**files) for a in command]
        forms = ([],) if args[0] == "--json" or args[0] == "cal" else ([], ["--json"])
        for json in forms:
            local = run_tool([*json, *args], local_state)
            far = run_tool(["--server", server.address, *json, *args], client_state)
            # The one difference: where the state is kept (the server's directory, not this one).
            far_out = far.stdout.replace(str(server.state), str(local_state))
            assert (far.returncode, far_out, far.stderr) == (local.returncode, local.stdout, local.stderr), args
    assert not client_state.exists(), "the client touched the simulated modules of its own process"
    for name in REGISTERS:
        local = run_tool(["--json", "reg", name], local_state)
        far = run_tool(["--server", server.address, "--json", "reg", name], client_state)
        assert local.returncode == 0, local.stderr
        assert far.stdout == local.stdout, name


def test_the_scope_of_the_servers_module_is_the_scope_of_a_local_one(tool, start_server, tmp_path):
    server = start_server()
    setup = (["dc", "1", "5"], ["wave", "2", "-a", "4", "-o", "10"], ["connect", "1,2", "on"],
             ["trigger", "initiate", "1,2"], ["trigger", "force"])
    outputs = {}
    for where, state, prefix in (("local", initialised_state(tmp_path / "local"), []),
                                 ("far", tmp_path / "client", ["--server", server.address])):
        for args in setup:
            run = run_tool([*prefix, *args], state)
            assert run.returncode == 0, run.stderr
        csv = tmp_path / f"{where}.csv"
        run = run_tool([*prefix, "--json", "scope", "1", "2", "-d", "1ms", "-o", str(csv)], state)
        assert run.returncode == 0, run.stderr
        outputs[where] = (run.stdout.replace(str(csv), "OUT"), csv.read_text())
    assert outputs["far"] == outputs["local"]
    too_long = run_tool(["--server", server.address, "scope", "1", "-d", "2s", "-o", str(tmp_path / "x.csv")],
                    tmp_path / "client")
    assert too_long.returncode == 1 and "INVALID_ARGUMENT" in too_long.stderr, too_long.stderr
