"""Finding and loading the shared libraries: the driver, its status table and the simulator's control library.

The driver ``libvexlo_fundamental.so`` is searched, in this order:

1. ``VEXLO_LIBRARY``: the path of the library file, or of the directory that holds it;
2. the build tree this package sits in (``<source>/build/default`` beside ``<source>/python/vexlo``);
3. the directory of the driver this package was installed with (``pip install ./python`` records it, in
   ``vexlo/_built_with.py``);
4. ``VEXLO_PREFIX``, then the Python prefix, ``/usr/local`` and ``/usr``: ``<prefix>/lib``;
5. the dynamic linker's own search (``LD_LIBRARY_PATH``, the linker cache).

The driver reaches its VISA library as it always does (its own run path, ``LD_LIBRARY_PATH``, ``LD_PRELOAD``): the
package carries no VISA library of its own.

The status table (``libvexlo_support.so``) and the simulator's control library (``libvexlo_simctl.so``) are
looked for beside the driver first (and in the build tree's ``tools/`` and ``python/``), then like the driver.
"""

from __future__ import annotations

import ctypes
import ctypes.util
import os
import sys
from pathlib import Path
from typing import Iterator, Optional

DRIVER_FILE = "libvexlo_fundamental.so"
DRIVER_SONAME = "libvexlo_fundamental.so.1"
SUPPORT_FILE = "libvexlo_support.so"
SIMCTL_FILE = "libvexlo_simctl.so"

# Subdirectories of a build tree where CMake leaves the side libraries.
_SIDE_DIRECTORIES = ("", "tools", "python")


class LibraryNotFoundError(OSError):
    """A shared library of the driver could not be found or loaded; the message lists where it was looked for."""


def _package_build_tree() -> Optional[Path]:
    source = Path(__file__).resolve().parent.parent.parent
    tree = source / "build" / "default"
    return tree if tree.is_dir() else None


def _recorded_directory() -> Optional[Path]:
    try:
        from . import _built_with  # type: ignore[attr-defined]
    except ImportError:
        return None
    directory = getattr(_built_with, "LIBRARY_DIRECTORY", None)
    return Path(directory) if directory else None


def _prefixes() -> Iterator[Path]:
    prefix = os.environ.get("VEXLO_PREFIX")
    if prefix:
        yield Path(prefix)
    yield Path(sys.prefix)
    yield Path("/usr/local")
    yield Path("/usr")


def _driver_candidates() -> Iterator[Path]:
    configured = os.environ.get("VEXLO_LIBRARY")
    if configured:
        path = Path(configured)
        yield path / DRIVER_FILE if path.is_dir() else path
        return  # an explicit choice is not second-guessed
    tree = _package_build_tree()
    if tree is not None:
        yield tree / DRIVER_FILE
    recorded = _recorded_directory()
    if recorded is not None:
        yield recorded / DRIVER_FILE
        yield recorded / DRIVER_SONAME
    for prefix in _prefixes():
        yield prefix / "lib" / DRIVER_FILE
        yield prefix / "lib" / DRIVER_SONAME


def _load(path: str) -> ctypes.CDLL:
    return ctypes.CDLL(path)


def load_driver() -> ctypes.CDLL:
    """Loads ``libvexlo_fundamental.so``; raises LibraryNotFoundError naming every place it tried."""
    tried: list[str] = []
    for candidate in _driver_candidates():
        if candidate.is_file():
            try:
                return _load(str(candidate.absolute()))
            except OSError as error:
                tried.append(f"{candidate} ({error})")
        else:
            tried.append(str(candidate))
    if not os.environ.get("VEXLO_LIBRARY"):
        found = ctypes.util.find_library("vexlo_fundamental")
        for name in ([found] if found else []) + [DRIVER_SONAME]:
            try:
                return _load(name)
            except OSError as error:
                tried.append(f"{name} via the dynamic linker ({error})")
    raise LibraryNotFoundError(
        "the Vexlo driver library was not found. Build it (cmake --preset default && cmake --build --preset "
        "default), install it, or set VEXLO_LIBRARY to the path of libvexlo_fundamental.so. Looked in:\n  "
        + "\n  ".join(tried)
    )


def library_path(library: ctypes.CDLL) -> Optional[Path]:
    """The file a loaded library came from, when the dynamic linker knows it."""
    name = getattr(library, "_name", None)
    if name and os.path.isabs(name):
        return Path(name).resolve()
    return None


def load_side_library(file_name: str, driver: Optional[ctypes.CDLL]) -> ctypes.CDLL:
    """Loads a library that travels with the driver (status table, simulator control)."""
    tried: list[str] = []
    places: list[Path] = []
    driver_path = library_path(driver) if driver is not None else None
    if driver_path is not None:
        places += [driver_path.parent / sub / file_name for sub in _SIDE_DIRECTORIES]
    tree = _package_build_tree()
    if tree is not None:
        places += [tree / sub / file_name for sub in _SIDE_DIRECTORIES]
    recorded = _recorded_directory()
    if recorded is not None:
        places += [recorded / sub / file_name for sub in _SIDE_DIRECTORIES]
    places += [prefix / "lib" / file_name for prefix in _prefixes()]
    seen: set[Path] = set()
    for place in places:
        if place in seen:
            continue
        seen.add(place)
        if place.is_file():
            try:
                return _load(str(place.absolute()))
            except OSError as error:
                tried.append(f"{place} ({error})")
        else:
            tried.append(str(place))
    try:
        return _load(file_name)
    except OSError as error:
        tried.append(f"{file_name} via the dynamic linker ({error})")
    raise LibraryNotFoundError(f"{file_name} was not found. Looked in:\n  " + "\n  ".join(tried))
