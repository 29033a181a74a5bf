"""The version is written once, in the repository's VERSION file: the package, its metadata and the release
notes carry that one."""

import re
from pathlib import Path

import vexlo

ROOT = Path(__file__).resolve().parents[2]
VERSION = (ROOT / "VERSION").read_text().split()[0]


def test_package_version_is_the_projects():
    assert vexlo.__version__ == VERSION
    pyproject = (ROOT / "python" / "pyproject.toml").read_text()
    assert re.search(r'^version = "([^"]+)"', pyproject, re.M).group(1) == VERSION


def test_release_notes_name_the_version():
    assert re.search(rf"^## {re.escape(VERSION)}\b", (ROOT / "CHANGELOG.md").read_text(), re.M)
    first = (ROOT / "packaging" / "changelog.Debian").read_text().splitlines()[0]
    assert first.startswith(f"vexlo-fundamental ({VERSION}-")
