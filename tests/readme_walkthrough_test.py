#!/usr/bin/python3
"""The README's tool examples, run as a newcomer runs them: on a fresh simulated module, after the demo, line by
line in the README's order, each one to succeed; then, where the tool has the module server, the README's first
line of the tool through a server, on a server of its own on 127.0.0.1. The lines are read from the README
itself, so the README cannot drift from the tool.

Usage: readme_walkthrough_test.py PATH_TO_VEXLO SOURCE_DIR"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile


def sh_lines(readme, heading):
    """The command lines of the first sh block after the heading."""
    text = open(readme, encoding="utf-8").read()
    section = text[text.index(heading):]
    block = re.search(r"```sh\n(.*?)```", section, re.S)
    assert block, f"no sh block after {heading!r} in the README"
    return [line for line in block.group(1).splitlines() if line.strip() and not line.lstrip().startswith("#")]


def run_through_a_server(line, run_in, env):
    """Runs a README line that names the server rack-7:50051 against a server started here on 127.0.0.1 port 0,
    and stops that server again. Returns the failure, or None."""
    server = subprocess.Popen(["vexlo", "serve", "--listen", "127.0.0.1:0"], cwd=run_in, env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        first = server.stdout.readline()  # "vexlo serve: listening on 127.0.0.1:PORT"
        address = re.search(r"listening on (\S+)", first)
        if not address:
            return f"vexlo serve did not say where it listens: {first.strip()}"
        line = line.replace("rack-7:50051", address.group(1))
        p = subprocess.run(["/bin/sh", "-c", line], cwd=run_in, env=env, capture_output=True, text=True, timeout=120)
        print(f"$ {line}\n{p.stdout}{p.stderr}", end="")
        return f"{line!r} exited {p.returncode}: {p.stderr.strip()}" if p.returncode != 0 else None
    finally:
        server.send_signal(signal.SIGINT)
        try:
            server.communicate(timeout=30)
        except subprocess.TimeoutExpired:
            server.kill()
            server.communicate()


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
        readme = os.path.join(source, "README.md")
        steps = ["vexlo demo"] + sh_lines(readme, "## The vexlo tool")
        for line in steps:
            p = subprocess.run(["/bin/sh", "-c", line], cwd=run_in, env=env, capture_output=True, text=True,
                               timeout=120)
            print(f"$ {line}\n{p.stdout}{p.stderr}", end="")
            if p.returncode != 0:
                failures.append(f"{line!r} exited {p.returncode}: {p.stderr.strip()}")
        has_server = subprocess.run(["vexlo", "serve", "--help"], env=env, capture_output=True).returncode == 0
        if has_server:
            remote = sh_lines(readme, "The tool runs its subcommands through a server too")[0]
            steps.append(remote)
            failure = run_through_a_server(remote, run_in, env)
            if failure:
                failures.append(failure)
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
