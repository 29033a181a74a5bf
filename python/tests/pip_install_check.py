#!/usr/bin/python3
"""pip install ./python into a fresh virtual environment (no package index), then the package used from another
directory with no variable set: it finds the driver it was built with, and the quick start runs without NumPy.

Usage: pip_install_check.py SOURCE_DIR"""
import os
import shutil
import subprocess
import sys
import tempfile


def main():
    source = os.path.abspath(sys.argv[1])
    work = tempfile.mkdtemp(prefix="vexlo-pip-")
    try:
        venv = os.path.join(work, "venv")
        subprocess.run([sys.executable, "-m", "venv", venv], check=True, timeout=120)
        python = os.path.join(venv, "bin", "python")
        subprocess.run([python, "-m", "pip", "install", "-q", "--no-index", os.path.join(source, "python")],
                       check=True, timeout=120)
        env = {k: v for k, v in os.environ.items() if not k.startswith(("VEXLO_", "PYTHON"))}
        env.update(XDG_STATE_HOME=os.path.join(work, "state"), VEXLO_SIM_STATE="0")
        elsewhere = os.path.join(work, "elsewhere")
        os.mkdir(elsewhere)
        probe = ("import vexlo, vexlo.capi\n"
                 "print(vexlo.capi.library().path)\n"
                 "with vexlo.open('PXI0::CHASSIS1::SLOT2::INSTR') as m:\n"
                 "    print(m.identity.serial_number)\n"
                 "    try:\n"
                 "        m.channels[1].dc_level = 40\n"
                 "    except vexlo.InvalidParameterError as e:\n"
                 "        print(e.argument, e.value, e.valid)\n")
        p = subprocess.run([python, "-c", probe], cwd=elsewhere, env=env, capture_output=True, text=True,
                           timeout=120)
        print(p.stdout + p.stderr, end="")
        if p.returncode != 0 or "level 40 V 0 to 30 V" not in p.stdout:
            print("the installed package did not work from another directory")
            return 1
        q = subprocess.run([python, os.path.join(source, "examples", "python_quickstart.py")], cwd=elsewhere,
                           env=env, capture_output=True, text=True, timeout=120)
        print(q.stdout + q.stderr, end="")
        if q.returncode != 0:
            print("the quick start failed without NumPy")
            return 1
        print("installed package: found its driver from another directory; quick start ran without NumPy")
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
