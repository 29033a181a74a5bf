"""Modules on a module server (``vexlo serve``), with the same Pythonic API as the local package::

    import vexlo.remote

    with vexlo.remote.open("rack-7:50051", "PXI0::CHASSIS1::SLOT2::INSTR") as module:
        module.channels[1].dc_level = 5
        module.channels[2].waveform(numpy_float64_array)

    server = vexlo.remote.connect("127.0.0.1:50051", token="...", tls_ca="ca.pem")
    with server.open("PXI0::CHASSIS1::SLOT2::INSTR", name="bench") as module:   # others attach by name
        ...
    with server.attach("bench") as module:
        ...

A :class:`RemoteModule` is a :class:`vexlo.Module` whose calls go to the server instead of the local library:
every property and method works as it does locally, errors raise the same :class:`vexlo.VexloError` subclasses
with the driver's status (and the server's explanation of a refused argument), warnings warn. A failure of the
connection itself is a :class:`grpc.RpcError` (``UNAVAILABLE`` while the server is down: open the module again
once it is back, since sessions do not outlive a server).

Only this module needs gRPC (Debian's ``python3-grpcio`` and ``python3-protobuf``); its stubs are generated from
``proto/vexlo/v1/module.proto`` by the build (``build/default/python/grpc``), or found at ``VEXLO_GRPC_STUBS``.
"""

from __future__ import annotations

import ctypes
import importlib
import os
import threading
from pathlib import Path
from types import TracebackType
from typing import Any, Callable, Iterator, Optional, Sequence, Union

from . import capi, errors
from . import constants as c
from .channel import Channel
from .module import Module
from .timing import DigitalPort, Numbered, SampleClock, Trigger

try:
    import grpc
except ImportError as _error:  # pragma: no cover - depends on the machine
    raise ImportError("vexlo.remote needs gRPC for Python (Debian: apt-get install python3-grpcio "
                      "python3-protobuf); the local package works without it") from _error

DEFAULT_ADDRESS = "127.0.0.1:50051"
# VISA address spaces of a PXI module, as the VISA standard numbers them.
VI_PXI_CFG_SPACE = 10
VI_PXI_BAR0_SPACE = 11
# The largest message: a waveform of 1,048,576 doubles (8 MiB) or its text file, an FPGA image.
MAX_MESSAGE_BYTES = 64 * 1024 * 1024


def _stub_directories() -> Iterator[Path]:
    configured = os.environ.get("VEXLO_GRPC_STUBS")
    if configured:
        yield Path(configured)
        return
    source = Path(__file__).resolve().parent.parent.parent
    yield source / "build" / "default" / "python" / "grpc"
    yield Path(__file__).resolve().parent / "_grpc"


def _load_stubs() -> tuple[Any, Any]:
    """The generated modules vexlo.v1.module_pb2 and module_pb2_grpc, found where the build leaves them."""
    package = importlib.import_module("vexlo")
    tried = []
    for directory in _stub_directories():
        generated = directory / "vexlo"
        tried.append(str(directory))
        if (generated / "v1" / "module_pb2.py").is_file():
            if str(generated) not in package.__path__:
                package.__path__.append(str(generated))
            return (importlib.import_module("vexlo.v1.module_pb2"),
                    importlib.import_module("vexlo.v1.module_pb2_grpc"))
    raise ImportError("the gRPC stubs of vexlo.v1 were not found (build the project, or set VEXLO_GRPC_STUBS to "
                      "the directory that holds vexlo/v1/module_pb2.py). Looked in: " + ", ".join(tried))


pb, pb_grpc = _load_stubs()


def _field(param: str) -> str:
    """The proto field of a C parameter: fpgaRevision -> fpga_revision; a status word is status_word, since
    status is every response's driver status."""
    if param == "status":
        return "status_word"
    out = []
    for i, ch in enumerate(param):
        if ch.isupper() and i > 0 and (param[i - 1].islower() or param[i - 1].isdigit()):
            out.append("_")
        out.append(ch.lower())
    return "".join(out).replace("f_p_g_a", "fpga")


def _raise_for(status: Any, function: str) -> int:
    """The response's driver status, checked as the local package checks a status; the server's name and
    meaning serve where this machine has no status table."""
    code = errors._normalise(status.code)
    if status.name and errors._names.get(code, (None, None))[0] is None:
        errors._names[code] = (status.name, status.meaning or None)
    if code < 0:
        if status.text:
            # The server's explanation, worded for Python (the metadata every call sends): the error the local
            # package raises for the same refusal.
            fields = ("text", "reason", "argument", "value", "valid", "hint")
            raise errors.error_for(code, function, {f: getattr(status, f) for f in fields})
        error = errors.error_for(code, function)
        if status.explanation:
            error.detail = status.explanation
        raise error
    if code > 0:
        errors.warn_status(code, function)
    return code


def _target(argument: Any) -> Any:
    """The ctypes object behind an output argument (byref(x) or x itself)."""
    return getattr(argument, "_obj", argument)


# Arguments that are arrays: how many elements, and whether the call reads them, writes them, or both.
_ARRAYS: dict[tuple[str, str], tuple[int, str]] = {
    ("Vexlo_MultiChOutputConnect", "states"): (c.VEXLO_CHANNEL_COUNT, "in"),
    ("Vexlo_QueryMultiChOutputConnect", "states"): (c.VEXLO_CHANNEL_COUNT, "out"),
    ("Vexlo_ConfigDigitalIOLines", "lines"): (4, "in"),
    ("Vexlo_QueryDigitalIOLines", "lines"): (4, "out"),
    ("Vexlo_WriteCalCoefficients", "vGain"): (c.VEXLO_CHANNEL_COUNT, "inout"),
    ("Vexlo_WriteCalCoefficients", "vOffset"): (c.VEXLO_CHANNEL_COUNT, "inout"),
    ("Vexlo_WriteCalCoefficients", "iGain"): (c.VEXLO_CHANNEL_COUNT, "inout"),
    ("Vexlo_WriteCalCoefficients", "iOffset"): (c.VEXLO_CHANNEL_COUNT, "inout"),
}


class _RemoteLibrary:
    """Stands where the local package has its ctypes library: ``Vexlo_X(session, *arguments)`` with the same
    arguments (outputs through ``byref`` or arrays), made as the RPC of that export."""

    def __init__(self, server: "Server") -> None:
        self._server = server
        self._functions: dict[str, Callable[..., int]] = {}

    def __getattr__(self, name: str) -> Callable[..., int]:
        functions = self.__dict__.get("_functions")
        if functions is None or not name.startswith("Vexlo_"):
            raise AttributeError(name)
        if name not in functions:
            functions[name] = self._make(name)
        return functions[name]

    def _make(self, name: str) -> Callable[..., int]:
        special = {
            "Vexlo_WaveformSetData": self._waveform_set_data,
            "Vexlo_WaveformCreateFromFile": self._waveform_from_file,
            "Vexlo_WriteFpgaBits": self._write_fpga_bits,
            "Vexlo_PerformExtendedSelfTest": self._extended_selftest,
        }
        if name in special:
            return special[name]
        if name in ("Vexlo_OpenDefaultRM", "Vexlo_CloseDefaultRM", "Vexlo_Open", "Vexlo_Close"):
            raise AttributeError(f"{name} is a session call: use vexlo.remote.open or RemoteModule.close")
        prototype = capi.PROTOTYPES_BY_NAME[name]
        rpc_name = name[len("Vexlo_"):]
        request_type = getattr(pb, rpc_name + "Request")
        params = prototype.params[1:]  # after the session

        def call(session: int, *arguments: Any) -> int:
            if len(arguments) != len(params):
                raise TypeError(f"{name} takes {len(params)} arguments after the session")
            request = request_type(session=session)
            outputs = []
            for param, argument in zip(params, arguments):
                field = _field(param.name)
                array = _ARRAYS.get((name, param.name))
                if array is not None:
                    count, direction = array
                    if direction in ("in", "inout"):
                        getattr(request, field).extend(_target(argument)[:count])
                    if direction in ("out", "inout"):
                        outputs.append((field, argument, "array"))
                elif param.type is capi.ViCharBuffer:
                    outputs.append((field, argument, "text"))
                elif param.type is capi.ViConstString:
                    setattr(request, field, argument if isinstance(argument, bytes) else bytes(argument))
                elif isinstance(param.type, type) and issubclass(param.type, ctypes._Pointer):
                    outputs.append((field, argument, "scalar"))
                else:
                    setattr(request, field, _target(argument).value if hasattr(_target(argument), "value")
                            else argument)
            response = self._server._call(rpc_name, request)
            for field, argument, kind in outputs:
                value = getattr(response, field)
                target = _target(argument)
                if kind == "array":
                    for i, v in enumerate(value):
                        target[i] = v
                elif kind == "text":
                    text = value[:ctypes.sizeof(target) - 1] + b"\0"
                    ctypes.memmove(target, text, len(text))
                else:
                    target.value = value
            return _raise_for(response.status, name)

        call.__name__ = name
        return call

    def _waveform_set_data(self, session: int, channel: int, count: int, data: Any) -> int:
        # The local layer hands a pointer to the samples; their bytes go as one packed field.
        samples = (ctypes.c_double * count).from_address(ctypes.addressof(data.contents)) if count else []
        request = pb.WaveformSetDataRequest(session=session, channel=channel, count=count)
        request.data.extend(memoryview(samples).cast("B").cast("d") if count else [])
        return _raise_for(self._server._call("WaveformSetData", request).status, "Vexlo_WaveformSetData")

    def _waveform_from_file(self, session: int, channel: int, file_name: bytes, count: int) -> int:
        # The file is read here and sent: the server opens no file a client names.
        path = os.fsdecode(file_name)
        with _open(path) as f:
            contents = f.read()
        request = pb.WaveformCreateFromFileRequest(session=session, channel=channel, contents=contents,
                                                   file_name=path, count=count)
        return _raise_for(self._server._call("WaveformCreateFromFile", request).status,
                          "Vexlo_WaveformCreateFromFile")

    def _streamed(self, rpc: str, request: Any, function: str) -> Any:
        last = None
        for message in self._server._stream(rpc, request):
            if message.done:
                last = message
            elif self._server.progress is not None:
                self._server.progress(function, message.progress.elapsed_seconds, message.progress.expected_seconds)
        if last is None:
            raise ConnectionError(f"{function}: the server ended the call without its result")
        return last

    def _write_fpga_bits(self, session: int, path: bytes) -> int:
        name = os.fsdecode(path)
        with _open(name) as f:
            image = f.read()
        request = pb.WriteFpgaBitsRequest(session=session, image=image, path=name)
        return _raise_for(self._streamed("WriteFpgaBits", request, "Vexlo_WriteFpgaBits").status,
                          "Vexlo_WriteFpgaBits")

    def _extended_selftest(self, session: int, result: Any) -> int:
        last = self._streamed("PerformExtendedSelfTest", pb.PerformExtendedSelfTestRequest(session=session),
                              "Vexlo_PerformExtendedSelfTest")
        _target(result).value = last.result
        return _raise_for(last.status, "Vexlo_PerformExtendedSelfTest")


def _open(path: str) -> Any:
    import builtins

    return builtins.open(path, "rb")


class RemoteModule(Module):
    """A session on a module of a server: :class:`vexlo.Module`'s API, every call an RPC. Close it (or use it as
    a context manager); a session other clients attached to stays open until the last of them closes it."""

    def __init__(self, server: "Server", session: int, resource: str, name: str) -> None:
        # Not Module.__init__: there is no local resource manager or library.
        self._handle = session  # type: ignore[assignment]
        self.server = server
        self.resource = resource
        self.name = name
        self._rm = None  # type: ignore[assignment]
        self._own_rm = False
        self._own_server = False  # set by vexlo.remote.open(address, ...), which made the connection for it
        self.library = server._library  # type: ignore[assignment]
        self.channels = Numbered([Channel(self, n) for n in range(1, c.VEXLO_CHANNEL_COUNT + 1)], 1)
        self.trigger = Trigger(self)
        self.sample_clocks = Numbered([SampleClock(self, n) for n in range(1, c.VEXLO_SAMPLE_CLOCK_COUNT + 1)], 1)
        self.dio = Numbered([DigitalPort(self, n) for n in range(1, c.VEXLO_DIO_PORT_COUNT + 1)], 1)

    def close(self) -> None:
        """Gives this client's hold on the session back; the server closes the driver session with the last."""
        session, self._handle = self._handle, None
        try:
            if session is not None:
                response = self.server._call("Close", pb.CloseRequest(session=session))
                _raise_for(response.status, "Vexlo_Close")
        finally:
            if self._own_server:
                self.server.close()

    def __repr__(self) -> str:
        state = "closed" if self._handle is None else "open"
        return f"<vexlo.remote.RemoteModule {self.resource} as {self.name!r} on {self.server.address} ({state})>"

    def read_register(self, offset: int, space: int = VI_PXI_BAR0_SPACE) -> int:
        """A register straight through VISA on the server (a debugging aid; the server must allow it)."""
        response = self.server._call("ReadRegister", pb.RegisterRequest(session=self._checked(), space=space,
                                                                         offset=offset))
        _raise_for(response.status, "viIn32")
        return response.value

    def write_register(self, offset: int, value: int, space: int = VI_PXI_BAR0_SPACE) -> None:
        response = self.server._call("WriteRegister", pb.RegisterRequest(session=self._checked(), space=space,
                                                                          offset=offset, value=value))
        _raise_for(response.status, "viOut32")


class Server:
    """A connection to a module server. ``token`` is sent with every call; ``tls_ca`` (PEM bytes or a path)
    turns TLS on and names the CA that signed the server's certificate; ``client_cert`` and ``client_key`` add
    the client's own for mutual TLS. ``timeout`` (seconds) is each call's deadline."""

    def __init__(self, address: str = DEFAULT_ADDRESS, *, token: Optional[str] = None,
                 tls_ca: Union[bytes, str, "os.PathLike[str]", None] = None,
                 client_cert: Union[bytes, str, "os.PathLike[str]", None] = None,
                 client_key: Union[bytes, str, "os.PathLike[str]", None] = None,
                 server_name: Optional[str] = None, timeout: Optional[float] = None) -> None:
        self.address = address
        self.timeout = timeout
        self.progress: Optional[Callable[[str, float, float], None]] = None
        # Refusals are explained with hints that name this package's calls.
        self._metadata = (("vexlo-audience", "python"),) + ((("authorization", f"Bearer {token}"),) if token else ())
        # A restarted server is found again within a second or two (gRPC's own backoff grows to minutes).
        options = [("grpc.max_receive_message_length", MAX_MESSAGE_BYTES),
                   ("grpc.max_send_message_length", MAX_MESSAGE_BYTES),
                   ("grpc.initial_reconnect_backoff_ms", 200), ("grpc.min_reconnect_backoff_ms", 200),
                   ("grpc.max_reconnect_backoff_ms", 2000)]
        if server_name:
            options.append(("grpc.ssl_target_name_override", server_name))
        if tls_ca is not None or client_cert is not None:
            credentials = grpc.ssl_channel_credentials(
                root_certificates=_pem(tls_ca), private_key=_pem(client_key), certificate_chain=_pem(client_cert))
            self._channel = grpc.secure_channel(address, credentials, options=options)
        else:
            self._channel = grpc.insecure_channel(address, options=options)
        self._stub = pb_grpc.ModuleServiceStub(self._channel)
        self._library = _RemoteLibrary(self)
        self._lock = threading.Lock()

    def _call(self, rpc: str, request: Any) -> Any:
        return getattr(self._stub, rpc)(request, timeout=self.timeout, metadata=self._metadata)

    def _stream(self, rpc: str, request: Any) -> Iterator[Any]:
        return getattr(self._stub, rpc)(request, timeout=self.timeout, metadata=self._metadata)

    # ---- Sessions ----

    def open(self, resource: str = "PXI0::CHASSIS1::SLOT2::INSTR", *, name: str = "") -> RemoteModule:
        """Opens a module on the server (a name lets other clients attach to the session)."""
        response = self._call("Open", pb.OpenRequest(resource=resource, name=name))
        if response.session == 0:
            _raise_for(response.status, "Vexlo_Open")
            raise errors.VisaError(response.status.code, "Vexlo_Open", detail="no session was opened")
        module = RemoteModule(self, response.session, resource, response.name)
        try:
            _raise_for(response.status, "Vexlo_Open")
        except BaseException:
            module.close()
            raise
        return module

    def attach(self, name: str) -> RemoteModule:
        """Shares the session another client opened under ``name``."""
        response = self._call("Attach", pb.AttachRequest(name=name))
        return RemoteModule(self, response.session, response.resource, name)

    def sessions(self) -> list[Any]:
        return list(self._call("ListSessions", pb.ListSessionsRequest()).sessions)

    def resources(self) -> list[Any]:
        return list(self._call("ListResources", pb.ListResourcesRequest()).resources)

    # ---- Streams ----

    def watch(self, resource: str = "") -> Iterator[Any]:
        """Events as they happen (sessions opened and closed, calls that changed a module or failed); cancel
        the returned iterator (``.cancel()``) to stop."""
        return self._stub.Watch(pb.WatchRequest(resource=resource), metadata=self._metadata)

    def scope(self, resource: str, channels: Sequence[int] = (), *, duration: float = 0.003, samples: int = 1000,
              frames: int = 1, interval: float = 0.05) -> Iterator[Any]:
        """Frames of the simulated module's outputs: ``frames`` of them (0: until cancelled)."""
        request = pb.ScopeRequest(resource=resource, channels=list(channels), duration_seconds=duration,
                                  samples=samples, frames=frames, interval_seconds=interval)
        return self._stub.Scope(request, timeout=self.timeout, metadata=self._metadata)

    # ---- The simulated module ----

    def power_cycle(self, resource: str = "PXI0::CHASSIS1::SLOT2::INSTR") -> Any:
        return self._call("SimPowerCycle", pb.SimRequest(resource=resource))

    def factory_flash(self, resource: str = "PXI0::CHASSIS1::SLOT2::INSTR") -> Any:
        return self._call("SimFactoryFlash", pb.SimRequest(resource=resource))

    def set_fault(self, resource: str, kind: str, **fields: Any) -> Any:
        return self._call("SimSetFault", pb.SimFaultRequest(resource=resource, kind=kind, **fields))

    def sim_state(self, resource: str = "PXI0::CHASSIS1::SLOT2::INSTR") -> Any:
        """The simulated module's faults and the register misuse it saw since the last time it was asked."""
        return self._call("SimFaults", pb.SimRequest(resource=resource))

    def clear_faults(self, resource: str = "PXI0::CHASSIS1::SLOT2::INSTR") -> Any:
        return self._call("SimClearFaults", pb.SimRequest(resource=resource))

    def close(self) -> None:
        self._channel.close()

    def __enter__(self) -> "Server":
        return self

    def __exit__(self, kind: Optional[type], value: Optional[BaseException], tb: Optional[TracebackType]) -> None:
        self.close()


def _pem(value: Union[bytes, str, "os.PathLike[str]", None]) -> Optional[bytes]:
    if value is None or isinstance(value, bytes):
        return value
    with _open(os.fspath(value)) as f:
        return f.read()


def connect(address: str = DEFAULT_ADDRESS, **options: Any) -> Server:
    """A connection to the module server at ``host:port`` (see :class:`Server` for the options)."""
    return Server(address, **options)


def open(server: Union[Server, str], resource: str = "PXI0::CHASSIS1::SLOT2::INSTR", *, name: str = "",  # noqa: A001
         **options: Any) -> RemoteModule:
    """Opens a module on a server given as a :class:`Server` or an address (then connected with ``options``)."""
    if not isinstance(server, str):
        return server.open(resource, name=name)
    connection = connect(server, **options)
    try:
        module = connection.open(resource, name=name)
    except BaseException:
        connection.close()
        raise
    module._own_server = True
    return module
