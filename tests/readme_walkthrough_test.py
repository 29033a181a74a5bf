#!/usr/bin/python3
"""The README's tool examples, run as a newcomer runs them: on a fresh simulated module, after the demo, line by
line in the README's order, each one to succeed. The lines are read from the README itself, so the README cannot
drift from the tool.

Usage: readme_walkthrough_test.py PATH_TO_VEXLO SOURCE_DIR"""
import os
import re
import shutil
import subprocess
import sys
import tempfile


def tool_lines(readme):
    """The lines of the first sh block after the heading of the vexlo tool."""
    text = open(readme, encoding="utf-8").read()
    section = text[text.index("## The vexlo tool"):]
    block = re.search(r"```sh\n(.*?)```", section, re.S)
    assert block, "no sh block in the README's section on the vexlo tool"
    return [line for line in block.group(1).splitlines() if line.strip() and not line.lstrip().startswith("#")]


def main():
    vexlo, source = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    work = tempfile.mkdtemp(prefix="vexlo-readme-")
    try:
        state = os.path.join(work, "state")
        os.mkdir(state)
        run_in = os.path.join(work, "tree")
        os.mkdir(run_in)
        # The README's lines run from the source tree: its examples are there, plots land beside them.
        os.symlink(os.path.join(source, "examples"), os.path.join(run_in, "examples"))
        bin_dir = os.path.join(work, "bin")
        os.mkdir(bin_dir)
        os.symlink(vexlo, os.path.join(bin_dir, "vexlo"))
        env = dict(os.environ, XDG_STATE_HOME=state, PATH=bin_dir + os.pathsep + os.environ.get("PATH", ""))
        env.pop("VEXLO_SIM_STATE", None)
        failures = []
        steps = ["vexlo demo"] + tool_lines(os.path.join(source, "README.md"))
        for line in steps:
            p = subprocess.run(["/bin/sh", "-c", line], cwd=run_in, env=env, capture_output=True, text=True,
                               timeout=120)
            print(f"$ {line}\n{p.stdout}{p.stderr}", end="")
            if p.returncode != 0:
                failures.append(f"{line!r} exited {p.returncode}: {p.stderr.strip()}")
        for made in ("demo.png", "plot.png"):
            if not os.path.isfile(os.path.join(run_in, made)):
                failures.append(f"{made} was not written")
        if failures:
            print("README walk-through failed:\n  " + "\n  ".join(failures))
            return 1
        print(f"README walk-through: {len(steps)} lines, all succeeded")
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
