#!/usr/bin/python3
"""pip install ./python into a fresh virtual environment (no package index), then the package used from another
directory with no variable set: it finds the driver it was built with, and the quick start runs without NumPy.

Usage: pip_install_check.py SOURCE_DIR"""
import os
import shutil
import subprocess
import sys
import tempfile

# The simulated module of each process as an earlier open left it: the first open after power-up spends a second
# busy-waiting in the start-up pauses on the real clock, the driver tests' business, not this check's.
INITIALISED = "import vexlo.sim\nvexlo.sim.module().mark_initialised()\n"


def pip_that_installs_into_another_python():
    """This Python's pip where it can install into another interpreter (pip --python, pip 22.3 and later), else
    None. The environment is then made without a pip of its own: installing pip into it (ensurepip) takes seconds
    and is not what is checked."""
    try:
        import pip
    except ImportError:
        return None
    try:
        version = tuple(int(part) for part in pip.__version__.split(".")[:2])
    except ValueError:
        return None
    return [sys.executable, "-m", "pip"] if version >= (22, 3) else None


def main():
    source = os.path.abspath(sys.argv[1])
    work = tempfile.mkdtemp(prefix="vexlo-pip-")
    try:
        venv = os.path.join(work, "venv")
        python = os.path.join(venv, "bin", "python")
        pip = pip_that_installs_into_another_python()
        if pip is not None:
            subprocess.run([sys.executable, "-m", "venv", "--without-pip", venv], check=True, timeout=120)
            pip += ["--python", python]
        else:
            subprocess.run([sys.executable, "-m", "venv", venv], check=True, timeout=120)
            pip = [python, "-m", "pip"]
        subprocess.run([*pip, "install", "-q", "--no-index", os.path.join(source, "python")], check=True,
                       timeout=120)
        env = {k: v for k, v in os.environ.items() if not k.startswith(("VEXLO_", "PYTHON"))}
        env.update(XDG_STATE_HOME=os.path.join(work, "state"), VEXLO_SIM_STATE="0")
        elsewhere = os.path.join(work, "elsewhere")
        os.mkdir(elsewhere)
        probe = (INITIALISED + "import vexlo, vexlo.capi\n"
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
        # The example run as a script of its own (its __name__, its path in sys.argv and sys.path).
        quickstart = os.path.join(source, "examples", "python_quickstart.py")
        run = INITIALISED + (f"import runpy, sys\nsys.argv = [{quickstart!r}]\n"
                             f"sys.path[0] = {os.path.dirname(quickstart)!r}\n"
                             f"runpy.run_path({quickstart!r}, run_name='__main__')\n")
        q = subprocess.run([python, "-c", run], cwd=elsewhere, env=env, capture_output=True, text=True,
                           timeout=120)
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
