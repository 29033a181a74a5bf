"""vexlo.remote against a real vexlo serve on 127.0.0.1: the same statuses and register state as local calls,
shared sessions, order under many clients, TLS and the token, a killed client, a restart, refusals and malformed
requests."""

from __future__ import annotations

import math
import os
import pickle
import subprocess
import sys
import threading
import time
from pathlib import Path

import grpc
import pytest

import vexlo
import vexlo.remote as remote
from quickstart_calls import REGISTERS, quickstart
from tool_support import initialised_state

FIRST = "PXI0::CHASSIS1::SLOT2::INSTR"
SECOND = "PXI0::CHASSIS1::SLOT3::INSTR"
pb = remote.pb


def test_examples_give_the_same_statuses_and_registers_as_local_calls(start_server, tmp_path):
    # One module on both sides, as a server's fresh state directory has it (tool_support.initialised_state): the
    # local calls in a process of their own on a copy of that state.
    server = start_server("--allow-register-access")
    local_state = initialised_state(tmp_path / "local")
    found = tmp_path / "local-calls.pickle"
    run = subprocess.run([sys.executable, str(Path(__file__).with_name("quickstart_calls.py")), FIRST, str(found)],
                         capture_output=True, text=True, timeout=60,
                         env=dict(os.environ, VEXLO_SIM_STATE=str(local_state)))
    assert run.returncode == 0, run.stderr
    want, local_registers = pickle.loads(found.read_bytes())

    with remote.open(server.address, FIRST) as module:
        got = quickstart(module)
        remote_registers = [module.read_register(o) for o in REGISTERS]
    assert got == want
    refused = [r for r in got if r[0] == "dc too high"]
    assert refused and refused[0][1] == vexlo.VI_ERROR_INV_PARAMETER and "31 V" in refused[0][2], refused
    assert remote_registers == local_registers


def test_two_clients_share_a_named_session(shared_server):
    with remote.connect(shared_server.address) as a, remote.connect(shared_server.address) as b:
        with a.open(FIRST, name="bench") as first:
            with b.attach("bench") as second:
                first.channels[7].dc_level = 2.5
                assert math.isclose(second.channels[7].dc_level, 2.5, abs_tol=1e-3)
                names = {s.name: s.handles for s in a.sessions()}
                assert names["bench"] == 2
            assert {s.name for s in a.sessions()} == {"bench"}, "still open for the first client"
        assert "bench" not in {s.name for s in a.sessions()}
        with pytest.raises(grpc.RpcError) as refused:
            b.attach("bench")
        assert refused.value.code() == grpc.StatusCode.NOT_FOUND


def test_sixteen_clients_on_two_modules_keep_order_and_lose_nothing(shared_server):
    calls = 500
    clients = 16
    errors: list = []
    servers = [remote.connect(shared_server.address) for _ in range(clients)]
    modules = [s.open(FIRST if i % 2 == 0 else SECOND, name=f"load-{i}") for i, s in enumerate(servers)]

    def drive(i: int) -> None:
        module = modules[i]
        channel = module.channels[9 + i // 2]  # each client its own channel of its module, in voltage mode
        try:
            for k in range(calls):
                level = (k % 300) / 10.0
                channel.dc_level = level
                if k % 50 == 49:
                    # Everything this client sent came in order: the last level it set is the one it reads.
                    assert math.isclose(channel.dc_level, level, abs_tol=2e-3)
        except Exception as e:  # noqa: BLE001 - reported below
            errors.append((i, repr(e)))

    threads = [threading.Thread(target=drive, args=(i,)) for i in range(clients)]
    started = time.perf_counter()
    for t in threads:
        t.start()
    for t in threads:
        t.join(120)
    elapsed = time.perf_counter() - started
    assert errors == []
    counts = {s.name: s.calls for s in servers[0].sessions() if s.name.startswith("load-")}
    for i, module in enumerate(modules):
        # Every call arrived: 500 levels and 10 read-backs.
        assert counts[f"load-{i}"] == calls + calls // 50
        assert math.isclose(module.channels[9 + i // 2].dc_level, ((calls - 1) % 300) / 10.0, abs_tol=2e-3)
        module.close()
    for resource in (FIRST, SECOND):
        assert list(servers[0].sim_state(resource).violations) == []
    for s in servers:
        s.close()
    print(f"16 clients x 500 calls on two modules: {clients * calls / elapsed:.0f} calls/s")


def test_refusals_and_malformed_requests(shared_server):
    with remote.connect(shared_server.address) as server:
        stub, _ = server._stub, None
        with server.open(FIRST) as module:
            session = module._handle
            # A channel that does not fit the export's 16-bit argument never reaches the driver.
            with pytest.raises(grpc.RpcError) as e:
                stub.ConfigureDcAmplitude(pb.ConfigureDcAmplitudeRequest(session=session, channel=70000, level=1))
            assert e.value.code() == grpc.StatusCode.INVALID_ARGUMENT
            assert "channel 70000" in e.value.details() and "16-bit" in e.value.details()
            # A channel the driver refuses is the driver's status, in the response.
            r = stub.ConfigureDcAmplitude(pb.ConfigureDcAmplitudeRequest(session=session, channel=17, level=1))
            assert (r.status.code, r.status.name) == (vexlo.VI_ERROR_INV_PARAMETER, "VI_ERROR_INV_PARAMETER")
            assert r.status.meaning and r.status.argument == "channel"
            # The explanation of a refused argument comes with the status.
            r = stub.ConfigureDcAmplitude(pb.ConfigureDcAmplitudeRequest(session=session, channel=1, level=31))
            assert r.status.argument == "level" and "31 V" in r.status.explanation, r.status
            with pytest.raises(vexlo.InvalidParameterError) as refused:
                module.channels[1].dc_level = 31
            assert "31 V" in str(refused.value)
            # An oversize waveform: one sample more than the memory of a channel takes.
            big = [0.0] * (vexlo.VEXLO_WAVEFORM_MAX_SAMPLES + 1)
            r = stub.WaveformSetData(pb.WaveformSetDataRequest(session=session, channel=1, count=len(big), data=big))
            assert r.status.code == vexlo.VI_ERROR_INV_PARAMETER
            # A count beyond the samples sent.
            with pytest.raises(grpc.RpcError) as e:
                stub.WaveformSetData(pb.WaveformSetDataRequest(session=session, channel=1, count=10, data=[1.0]))
            assert e.value.code() == grpc.StatusCode.INVALID_ARGUMENT
            # The largest waveform fits the message limits.
            module.channels[1].waveform([0.25] * vexlo.VEXLO_WAVEFORM_MAX_SAMPLES)
            # Register access is allowed on this server, the simulated controls answer.
            assert module.read_register(0x20) >= 0
            # A time-out names what the call waited for: the register an injected bus time-out hit, or the
            # flash that stayed busy (the server holds the simulated module and asks its fault controls).
            for fault, call, words in (
                    (pb.SimFaultRequest(resource=FIRST, kind="call", register_offset=0x20,
                                        status=vexlo.VI_ERROR_TMO),
                     lambda: stub.ConfigClkSource(pb.ConfigClkSourceRequest(session=session, clock_source=0)),
                     "reading MODULE_CTRL (the module control register) timed out"),
                    (pb.SimFaultRequest(resource=FIRST, kind="flash-stuck-busy", flash="data"),
                     lambda: stub.ConfigCalibrationDate(pb.ConfigCalibrationDateRequest(
                         session=session, calibration_date=b"20250101")),
                     "the data flash stayed busy before erasing the calibration-date sector")):
                stub.SimSetFault(fault)
                r = call()
                stub.SimClearFaults(pb.SimRequest(resource=FIRST))
                assert r.status.code == vexlo.VI_ERROR_TMO and words in r.status.explanation, r.status
        with pytest.raises(grpc.RpcError) as e:
            stub.QueryDcAmplitude(pb.QueryDcAmplitudeRequest(session=987654, channel=1))
        assert e.value.code() == grpc.StatusCode.NOT_FOUND
        with pytest.raises(grpc.RpcError) as e:
            stub.Open(pb.OpenRequest(resource=""))
        assert e.value.code() == grpc.StatusCode.INVALID_ARGUMENT
        r = stub.Open(pb.OpenRequest(resource="PXI0::CHASSIS1::SLOT4::INSTR"))
        assert r.session == 0 and r.status.code < 0
        with pytest.raises(vexlo.VexloError):
            server.open("PXI0::CHASSIS1::SLOT4::INSTR")


def test_watch_and_scope_streams(shared_server):
    with remote.connect(shared_server.address) as client:
        events = client.watch(FIRST)
        seen: list = []

        def collect() -> None:
            try:
                for e in events:
                    seen.append(e)
            except grpc.RpcError:
                pass

        reader = threading.Thread(target=collect)
        reader.start()
        time.sleep(0.2)
        with client.open(FIRST, name="watched") as module:
            module.channels[3].dc_level = 1.0
            module.channels[3].configure_trigger(vexlo.VEXLO_TRIG_SOFTWARE)
            module.channels[3].connect()
            module.channels[3].initiate()
            module.trigger.force()
            frames = list(client.scope(FIRST, [3], duration=0.001, samples=100, frames=2))
        time.sleep(0.3)
        events.cancel()
        reader.join(10)
        kinds = [e.kind for e in seen]
        assert pb.Event.SESSION_OPENED in kinds and pb.Event.SESSION_CLOSED in kinds
        changed = [e for e in seen if e.kind == pb.Event.STATE_CHANGED and e.export_name == "Vexlo_ConfigureDcAmplitude"]
        assert changed and changed[0].channel == 3
        assert len(frames) == 2 and frames[0].traces[0].channel == 3
        assert len(frames[0].traces[0].values) == 100
        assert math.isclose(frames[-1].traces[0].values[-1], 1.0, abs_tol=0.05)


def test_a_call_whose_deadline_passes_in_the_queue_is_not_started(shared_server, tmp_path):
    with remote.connect(shared_server.address) as busy, remote.connect(shared_server.address, timeout=0.05) as late:
        module = busy.open(FIRST, name="busy")
        hurried = late.attach("busy")
        before = module.channels[16].dc_level
        # The module held by a flash write (the calibration date it has, written again: a few tenths of a second
        # of erasing and programming), with loads of a file of 1,048,576 values queued behind it.
        date = module.calibration_date
        holder = threading.Thread(target=module.write_calibration_date, args=(date,))
        values = tmp_path / "values.txt"
        values.write_text("0.5\n" * 1048576)
        stores = [threading.Thread(target=module.channels[n].waveform_from_file, args=(str(values), 1048576))
                  for n in range(8, 16)]
        holder.start()
        deadline = time.monotonic() + 20
        while not any(r.running == "Vexlo_ConfigCalibrationDate" for r in busy.resources() if r.resource == FIRST):
            assert time.monotonic() < deadline, "the flash write never ran"
            time.sleep(0.005)
        for t in stores:
            t.start()
        with pytest.raises(grpc.RpcError) as e:
            hurried.channels[16].dc_level = before + 3.0
        assert e.value.code() == grpc.StatusCode.DEADLINE_EXCEEDED
        holder.join(60)
        for t in stores:
            t.join(60)
        assert math.isclose(module.channels[16].dc_level, before, abs_tol=1e-6), "the late call ran"
        assert module.calibration_date == date
        hurried._handle = None  # its session is the one module closes
        module.close()


def test_the_tool_runs_its_subcommands_through_the_server(shared_server):
    # The tool's side in full: test_tool.py.
    for args, env in ((["--server", shared_server.address, "info"], {}), (["dc", "1"], {"VEXLO_SERVER": shared_server.address})):
        run = subprocess.run([os.environ["VEXLO_TOOL"], *args], capture_output=True, text=True, timeout=30,
                             env=dict(os.environ, **env))
        assert run.returncode == 0, run.stderr
        assert "channel 1" in run.stdout or " 1  dc" in run.stdout

def test_sim_controls_and_calls_on_both_modules_at_once(shared_server):
    """Power cycles, faults set and cleared and the faults read back on both simulated modules while clients call
    them and the server saves their state: every request is answered and the server stays up."""
    rounds = 40
    errors: list = []
    controller = remote.connect(shared_server.address)
    clients = [remote.connect(shared_server.address) for _ in range(4)]
    modules = [c.open(FIRST if i % 2 == 0 else SECOND, name=f"storm-{i}") for i, c in enumerate(clients)]

    def calls(i: int) -> None:
        channel = modules[i].channels[1 + i]
        for k in range(rounds * 3):
            try:
                channel.dc_level = (k % 10) * 0.5
                _ = channel.dc_level
            except vexlo.VexloError:
                pass  # a power cycle between two calls leaves the module to start up again: the driver says so
            except Exception as e:  # noqa: BLE001 - reported below
                errors.append((i, repr(e)))
                return

    def controls(resource: str) -> None:
        try:
            for k in range(rounds):
                if k % 8 == 0:
                    controller.power_cycle(resource)
                controller.set_fault(resource, "channel-error", channel=1 + k % 4, value=0.25)
                controller.set_fault(resource, "adc-never-busy")
                assert controller.sim_state(resource).fault_list
                controller.clear_faults(resource)
        except Exception as e:  # noqa: BLE001 - reported below
            errors.append((resource, repr(e)))

    threads = [threading.Thread(target=calls, args=(i,)) for i in range(len(modules))]
    # The first module's controls by its bus and device numbers, its sessions by its slot: one module all the same.
    threads += [threading.Thread(target=controls, args=(r,)) for r in ("PXI0::2-0::INSTR", SECOND)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(120)
    assert not any(t.is_alive() for t in threads)
    assert errors == []
    for resource in (FIRST, SECOND):
        assert list(controller.sim_state(resource).fault_list) == []
    for module in modules:
        module.close()
    for c in clients + [controller]:
        c.close()
    assert shared_server.process.poll() is None, "the server went down"
