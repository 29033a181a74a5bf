"""The package reaches the VISA library the driver's one rule gives (the README: "Which VISA library the driver
reaches"): it loads no VISA of its own, so a VISA put in front with LD_PRELOAD answers its calls. Tried with the
stand-in VISA of tests/visa_standin, whose open of any resource fails with VI_ERROR_RSRC_NFOUND."""

from __future__ import annotations

import os
import subprocess
import sys

import pytest

STANDIN = os.environ.get("VEXLO_TEST_STANDIN_VISA", "")

OPEN = """
import vexlo
try:
    vexlo.open("PXI0::CHASSIS1::SLOT2::INSTR")
    print("opened")
except vexlo.VexloError as e:
    print(e.function, e.name)
"""


@pytest.mark.skipif(not STANDIN or sys.platform == "win32", reason="no stand-in VISA built (LD_PRELOAD is Linux's)")
def test_a_visa_put_in_front_with_ld_preload_answers_the_open() -> None:
    env = dict(os.environ, LD_PRELOAD=STANDIN, VEXLO_SIM_STATE="0")
    p = subprocess.run([sys.executable, "-c", OPEN], env=env, capture_output=True, text=True, timeout=60)
    assert p.returncode == 0, p.stderr
    assert p.stdout.split() == ["Vexlo_Open", "VI_ERROR_RSRC_NFOUND"], p.stdout + p.stderr
