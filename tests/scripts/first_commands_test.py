#!/usr/bin/env python3
"""What a newcomer types first, through the scripts themselves: every script a user runs answers -h and
--help with its usage (status 0, nothing else said or started) and refuses an option it does not take with
its usage (status 2); and on a machine with none of the project's packages (bare_machine.py) whose package
registry is out of reach, each script a user starts with ends with set-up's word on why, leaving no
folder behind. Usage: first_commands_test.py SOURCE_DIR"""
import os
import shutil
import sys
import tempfile

from bare_machine import BareMachine

# Each script with its usage line, and the arguments with which it would start its work.
SCRIPTS = [
    ("scripts/setup", "scripts/setup", []),
    ("scripts/demo", "scripts/demo [WORK_DIR]", []),
    ("scripts/test", "scripts/test", []),
    (".ci/run", "scripts/test", []),
    ("scripts/try-launcher", "scripts/try-launcher [BUILD_DIR] [WORK_DIR]", []),
    ("scripts/install-programs", "scripts/install-programs FOLDER", ["program-folder"]),
    ("scripts/bench", "scripts/bench [--benchmark_...]...", []),
    ("scripts/fuzz", "scripts/fuzz [build|run]", []),
    ("scripts/check_core_layers", "Usage: scripts/check_core_layers", []),
]
# The scripts a user starts with, each of which sets up first.
SETTING_UP = ["scripts/demo", "scripts/test", ".ci/run", "scripts/try-launcher", "scripts/install-programs"]


def main():
    source = sys.argv[1]
    failures = []
    # Nothing installed and the registry out of reach: a script that started its work instead of answering
    # would say so, and could not get far.
    machine = BareMachine(unreachable="1")
    # python3 for the one script in Python, which needs nothing else.
    os.symlink(shutil.which("python3"), os.path.join(machine.bin, "python3"))
    temporary = tempfile.mkdtemp(prefix="first-commands-")
    machine.env["TMPDIR"] = temporary

    for script, usage, arguments in SCRIPTS:
        path = os.path.join(source, script)
        for option in ["-h", "--help"]:
            run = machine.run([path, option] + arguments, cwd=temporary)
            if run.returncode != 0 or usage not in run.stdout or run.stderr:
                failures.append(f"{script} {option}: status {run.returncode}, stdout {run.stdout[:300]!r}, "
                                f"stderr {run.stderr[:300]!r}; not its usage ({usage!r}) alone")
        run = machine.run([path, "--no-such-option"] + arguments, cwd=temporary)
        if run.returncode != 2 or usage not in run.stderr or run.stdout:
            failures.append(f"{script} --no-such-option: status {run.returncode}, stdout {run.stdout[:300]!r}, "
                            f"stderr {run.stderr[:300]!r}; not refused (2) with its usage ({usage!r})")
    if machine.lines("calls"):
        failures.append(f"asked for help or refused, the scripts called apt-get: {machine.lines('calls')}")

    for script in SETTING_UP:
        arguments = ["program-folder"] if script.endswith("install-programs") else []
        run = machine.run([os.path.join(source, script)] + arguments, cwd=temporary)
        said = run.stdout + run.stderr
        if run.returncode == 0 or "setup: the package registry could not be reached" not in said:
            failures.append(f"{script} on a bare machine: status {run.returncode}, said {said[-600:]!r}")
        if os.listdir(temporary):
            failures.append(f"{script} on a bare machine left {os.listdir(temporary)} behind")
            shutil.rmtree(temporary)
            os.mkdir(temporary)
    machine.remove()
    shutil.rmtree(temporary)
    if failures:
        sys.exit("FAIL:\n" + "\n".join(failures))
    print("PASS")


if __name__ == "__main__":
    main()
