"""Finding the library: VEXLO_LIBRARY as a file or a directory, a clear message when nothing is found, the import
never failing for want of the library, and an export the loaded build lacks failing only when it is called."""

from __future__ import annotations

import ctypes
import os
import subprocess
import sys
from pathlib import Path

import pytest

from vexlo import _loader, capi

PACKAGE_ROOT = Path(__file__).resolve().parents[1]
OPEN_AND_PRINT_SLOT = (
    "import vexlo, vexlo.sim\n"
    "vexlo.sim.module(3).mark_initialised()\n"  # no first-open bring-up: that is a second of pauses
    "with vexlo.open('PXI0::CHASSIS1::SLOT3::INSTR') as m:\n"
    "    print(m.slot, vexlo.capi.library().path.name)\n"
)


def run_python(code: str, library: str) -> subprocess.CompletedProcess[str]:
    env = dict(os.environ, VEXLO_LIBRARY=library, PYTHONPATH=str(PACKAGE_ROOT))
    return subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, timeout=60)


def driver_path() -> Path:
    path = capi.library().path
    assert path is not None
    return path


@pytest.mark.parametrize("form", ["file", "directory"])
def test_vexlo_library_names_the_file_or_its_directory(form: str) -> None:
    path = driver_path()
    result = run_python(OPEN_AND_PRINT_SLOT, str(path if form == "file" else path.parent))
    assert result.returncode == 0, result.stderr
    assert result.stdout.split() == ["3", path.name]


def test_a_library_not_found_says_where_it_looked_and_what_to_do() -> None:
    code = (
        "import vexlo, vexlo.sim\n"  # importing needs no library
        "try:\n"
        "    vexlo.open('PXI0::CHASSIS1::SLOT2::INSTR')\n"
        "except vexlo.LibraryNotFoundError as e:\n"
        "    print(e)\n"
    )
    result = run_python(code, "/nonexistent/libvexlo_fundamental.so")
    assert result.returncode == 0, result.stderr
    assert "/nonexistent/libvexlo_fundamental.so" in result.stdout
    assert "VEXLO_LIBRARY" in result.stdout and "cmake --build" in result.stdout


def test_an_export_the_library_lacks_fails_when_called_not_when_loaded() -> None:
    # The status-table library has none of the driver's exports: the stand-ins declare them all the same.
    other = _loader.load_side_library(_loader.SUPPORT_FILE, capi.library().cdll)
    partial = capi.Library(other)
    assert partial.missing == [p.name for p in capi.PROTOTYPES]
    with pytest.raises(capi.MissingExportError, match="Vexlo_Reset is not exported by .*rebuild"):
        partial.Vexlo_Reset(None)
    assert list(partial.Vexlo_Open.argtypes) == [p.type for p in capi.PROTOTYPES_BY_NAME["Vexlo_Open"].params]
    with pytest.raises(AttributeError):
        partial.Vexlo_NoSuchExport  # noqa: B018


def test_the_thin_layer_is_reachable_by_module_attribute() -> None:
    from vexlo.capi import Vexlo_QuerySlotNumber  # loads on first use

    assert Vexlo_QuerySlotNumber is capi.library().Vexlo_QuerySlotNumber
    assert isinstance(capi.library().cdll, ctypes.CDLL)
