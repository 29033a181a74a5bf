"""A build backend (PEP 517, with editable installs of PEP 660) for the pure-Python package, on the standard
library alone, so that installing it needs no package index.

It reads the ``[project]`` table of ``pyproject.toml`` and packs the packages named in ``[tool.vexlo-build]``
into a ``py3-none-any`` wheel; an sdist holds the whole package directory.
"""

from __future__ import annotations

import base64
import hashlib
import io
import tarfile
import zipfile
from pathlib import Path
from typing import Any, Optional

ROOT = Path(__file__).resolve().parent.parent
_SKIPPED_PARTS = {"__pycache__", ".pytest_cache"}


def _load_pyproject() -> dict[str, Any]:
    try:
        import tomllib  # Python 3.11 and later
    except ImportError:  # pragma: no cover - older Pythons with tomli installed
        import tomli as tomllib  # type: ignore[no-redef]
    with open(ROOT / "pyproject.toml", "rb") as f:
        return tomllib.load(f)


def _project() -> dict[str, Any]:
    return _load_pyproject()["project"]


def _dist_name() -> str:
    project = _project()
    return f"{project['name'].replace('-', '_')}-{project['version']}"


def _metadata() -> str:
    project = _project()
    lines = [
        "Metadata-Version: 2.1",
        f"Name: {project['name']}",
        f"Version: {project['version']}",
        f"Summary: {project.get('description', '')}",
    ]
    if "requires-python" in project:
        lines.append(f"Requires-Python: {project['requires-python']}")
    license_text = project.get("license", {}).get("text")
    if license_text:
        lines.append(f"License: {license_text}")
    for classifier in project.get("classifiers", []):
        lines.append(f"Classifier: {classifier}")
    for extra, requirements in project.get("optional-dependencies", {}).items():
        lines.append(f"Provides-Extra: {extra}")
        for requirement in requirements:
            lines.append(f"Requires-Dist: {requirement}; extra == \"{extra}\"")
    body = ""
    readme = project.get("readme")
    if readme and (ROOT / readme).is_file():
        lines.append("Description-Content-Type: text/markdown")
        body = "\n" + (ROOT / readme).read_text(encoding="utf-8")
    return "\n".join(lines) + "\n" + body


_WHEEL = "Wheel-Version: 1.0\nGenerator: vexlo_build\nRoot-Is-Purelib: true\nTag: py3-none-any\n"


def _package_files() -> list[Path]:
    packages = _load_pyproject().get("tool", {}).get("vexlo-build", {}).get("packages", [])
    files: list[Path] = []
    for package in packages:
        for path in sorted((ROOT / package).rglob("*")):
            if path.is_file() and not _SKIPPED_PARTS & set(path.parts) and path.suffix != ".pyc":
                files.append(path)
    return files


class _WheelWriter:
    def __init__(self, path: Path) -> None:
        self._zip = zipfile.ZipFile(path, "w", compression=zipfile.ZIP_DEFLATED)
        self._records: list[str] = []

    def add(self, name: str, data: bytes) -> None:
        digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
        self._records.append(f"{name},sha256={digest},{len(data)}")
        info = zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0))
        info.external_attr = 0o644 << 16
        self._zip.writestr(info, data, compress_type=zipfile.ZIP_DEFLATED)

    def close(self, dist_info: str) -> None:
        record = f"{dist_info}/RECORD"
        self._records.append(f"{record},,")
        self._zip.writestr(record, "\n".join(self._records) + "\n")
        self._zip.close()


BUILT_WITH = "vexlo/_built_with.py"


def _driver_directory(config_settings: Optional[dict[str, Any]]) -> Optional[Path]:
    """The directory of the driver library this package is installed with: ``--config-settings
    library-dir=DIR`` or ``VEXLO_LIBRARY_DIR``, else the build tree beside this source tree (``build/default``),
    else an install prefix beside it; None when none holds the library."""
    import os

    chosen = (config_settings or {}).get("library-dir") or os.environ.get("VEXLO_LIBRARY_DIR")
    candidates = [Path(chosen)] if chosen else [ROOT.parent / "build" / "default"]
    for candidate in candidates:
        if (candidate / "libvexlo_fundamental.so").exists() or (candidate / "libvexlo_fundamental.so.1").exists():
            return candidate.resolve()
    return None


def _built_with(config_settings: Optional[dict[str, Any]]) -> bytes:
    directory = _driver_directory(config_settings)
    text = (
        '"""Written when this package was built: where the driver library it was built with lives, so that an\n'
        'installed package finds it from any directory with no variable set (VEXLO_LIBRARY still overrides)."""\n\n'
        f"LIBRARY_DIRECTORY = {str(directory) if directory else None!r}\n"
    )
    return text.encode("utf-8")


def _build(wheel_directory: str, editable: bool, config_settings: Optional[dict[str, Any]] = None) -> str:
    name = _dist_name()
    wheel_name = f"{name}-py3-none-any.whl"
    dist_info = f"{name}.dist-info"
    writer = _WheelWriter(Path(wheel_directory) / wheel_name)
    if editable:
        # The source directory on sys.path: changes to the package take effect without a reinstall.
        writer.add(f"{name.split('-')[0]}_editable.pth", (str(ROOT) + "\n").encode())
    else:
        for path in _package_files():
            if path.relative_to(ROOT).as_posix() != BUILT_WITH:
                writer.add(path.relative_to(ROOT).as_posix(), path.read_bytes())
        writer.add(BUILT_WITH, _built_with(config_settings))
    writer.add(f"{dist_info}/METADATA", _metadata().encode("utf-8"))
    writer.add(f"{dist_info}/WHEEL", _WHEEL.encode())
    writer.close(dist_info)
    return wheel_name


# ---- PEP 517 ----


def get_requires_for_build_wheel(config_settings: Optional[dict[str, Any]] = None) -> list[str]:
    return []


def get_requires_for_build_sdist(config_settings: Optional[dict[str, Any]] = None) -> list[str]:
    return []


def prepare_metadata_for_build_wheel(metadata_directory: str,
                                     config_settings: Optional[dict[str, Any]] = None) -> str:
    dist_info = Path(metadata_directory) / f"{_dist_name()}.dist-info"
    dist_info.mkdir(parents=True, exist_ok=True)
    (dist_info / "METADATA").write_text(_metadata(), encoding="utf-8")
    (dist_info / "WHEEL").write_text(_WHEEL)
    return dist_info.name


def build_wheel(wheel_directory: str, config_settings: Optional[dict[str, Any]] = None,
                metadata_directory: Optional[str] = None) -> str:
    return _build(wheel_directory, editable=False, config_settings=config_settings)


def build_sdist(sdist_directory: str, config_settings: Optional[dict[str, Any]] = None) -> str:
    name = _dist_name()
    sdist_name = f"{name}.tar.gz"
    with tarfile.open(Path(sdist_directory) / sdist_name, "w:gz") as tar:
        for path in sorted(ROOT.rglob("*")):
            if path.is_file() and not _SKIPPED_PARTS & set(path.parts) and path.suffix != ".pyc":
                tar.add(path, arcname=f"{name}/{path.relative_to(ROOT).as_posix()}")
        info = tarfile.TarInfo(f"{name}/PKG-INFO")
        data = _metadata().encode("utf-8")
        info.size = len(data)
        tar.addfile(info, io.BytesIO(data))
    return sdist_name


# ---- PEP 660 ----

get_requires_for_build_editable = get_requires_for_build_wheel
prepare_metadata_for_build_editable = prepare_metadata_for_build_wheel


def build_editable(wheel_directory: str, config_settings: Optional[dict[str, Any]] = None,
                   metadata_directory: Optional[str] = None) -> str:
    return _build(wheel_directory, editable=True)
