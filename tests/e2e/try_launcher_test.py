#!/usr/bin/env python3
"""scripts/try-launcher as launcher_app/README.md offers it, started as a terminal job would be: it tells each
part as it starts it and prints the account to sign in with; keys through the X server sign in with that
account, and the launcher shows its page of programs; Ctrl-C (SIGINT to its process group) tells each part
as it stops it, in order, without a word of an X client that saw its server go, and leaves nothing of it
running. Usage: try_launcher_test.py SCRIPTS_TRY_LAUNCHER BUILD_DIR"""
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from flow import LAUNCHER_FIRST_BUTTON_BOX
from leftovers import session_processes

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from xscreen import Screen  # noqa: E402 (the demo's own, in scripts/)

SAFETY_NET = 180  # seconds; only a hung program ever gets near it
STARTED = ["the portal", "the screen (Xvfb and openbox)", "the launcher"]
STOPPED = ["the launcher", "the portal", "the screen (Xvfb and openbox)"]
X_CLIENT_LOST_ITS_SERVER = re.compile(r"X connection to \S+ broken|XIO: +fatal IO error")


def free_display():
    """A display number no X server holds; try-launcher takes a fixed one, and tests run side by side."""
    for number in random.sample(range(400, 1000), 600):
        if not any(os.path.exists(p) for p in (f"/tmp/.X11-unix/X{number}", f"/tmp/.X{number}-lock")):
            return f":{number}"
    sys.exit("FAIL: no free X display number")


class Run:
    def __init__(self, script, build):
        self.work = tempfile.mkdtemp(prefix="try-launcher-e2e-")
        self.display = free_display()
        self.output = os.path.join(self.work, "output")
        # A hand-off block of its own: the launcher shows no window beside another that holds the user's.
        env = dict(os.environ, DISPLAY_NUMBER=self.display, SUITE_HANDOFF_BLOCK=f"TRY_LAUNCHER_E2E_{os.getpid()}")
        with open(self.output, "w") as out:
            self.proc = subprocess.Popen([script, build, self.work], env=env, stdout=out, stderr=subprocess.STDOUT,
                                         start_new_session=True)
        self.xenv = dict(os.environ, DISPLAY=self.display)

    def told(self):
        with open(self.output) as f:
            return f.read()

    def wait_until(self, what, condition):
        give_up = time.monotonic() + SAFETY_NET
        while not (value := condition()):
            if self.proc.poll() is not None:
                self.fail(f"try-launcher ended (code {self.proc.returncode}) before {what}")
            if time.monotonic() > give_up:
                self.fail(f"no {what} within {SAFETY_NET} s")
            time.sleep(0.1)
        return value

    def fail(self, why):
        windows = subprocess.run(["xdotool", "search", "--name", "."], capture_output=True, text=True, env=self.xenv)
        for window in windows.stdout.split():
            name = subprocess.run(["xdotool", "getwindowname", window], capture_output=True, text=True, env=self.xenv)
            print(f"window {window}: {name.stdout.strip()!r}")
        if self.proc.poll() is None:  # its stop, which ends the parts it started in groups of their own
            self.proc.terminate()
            try:
                self.proc.wait(timeout=SAFETY_NET)
            except subprocess.TimeoutExpired:
                self.proc.kill()
        print(f"its output:\n{self.told()}")
        sys.exit(f"FAIL: {why}")

    def xdo(self, *args):
        subprocess.run(["xdotool", *args], env=self.xenv, check=True)


def parts(output, verb):
    return [line.split(f"try-launcher: {verb} ", 1)[1].removesuffix(" ...")
            for line in output.splitlines() if line.startswith(f"try-launcher: {verb} ")]


def sign_in(run):
    """With the account try-launcher printed, typed into the sign-in page as a user types it."""
    account = run.wait_until("the account to sign in with", lambda: re.search(r"sign in as (\S+) / (\S+)", run.told()))
    launcher = run.wait_until("the launcher's window", lambda: subprocess.run(
        ["xdotool", "search", "--onlyvisible", "--name", "^Tillwork$"], capture_output=True, text=True,
        env=run.xenv).stdout.split())[0]
    screen = Screen(run.display)
    run.wait_until("the painted sign-in page", lambda: screen.colours(launcher) > 8)
    # Keys come from xdotool: no key repeat, which a late key release on a busy machine would set off.
    subprocess.run(["xset", "r", "off"], env=run.xenv, check=True)
    run.xdo("windowactivate", "--sync", launcher)
    run.xdo("type", "--delay", "20", account[1])
    run.xdo("key", "--delay", "20", "Tab", "Tab")
    run.xdo("type", "--delay", "20", account[2])
    run.xdo("key", "Return")
    run.wait_until("the launcher's page of programs", lambda: screen.colours(launcher, LAUNCHER_FIRST_BUTTON_BOX) > 2)


def main():
    run = Run(sys.argv[1], sys.argv[2])
    sign_in(run)
    if parts(run.told(), "starting") != STARTED:
        run.fail(f"the parts told as they started: {parts(run.told(), 'starting')}, not {STARTED}")
    os.killpg(run.proc.pid, signal.SIGINT)
    try:
        run.proc.wait(timeout=SAFETY_NET)
    except subprocess.TimeoutExpired:
        run.fail("try-launcher did not end after Ctrl-C")
    output = run.told()
    failures = []
    if parts(output, "stopping") != STOPPED:
        failures.append(f"the parts told as they stopped: {parts(output, 'stopping')}, not {STOPPED}")
    window_manager = open(os.path.join(run.work, "openbox.log")).read()
    if X_CLIENT_LOST_ITS_SERVER.search(output + window_manager):
        failures.append("an X client saw its server go")
    left = session_processes(run.proc.pid)
    if left:
        failures.append(f"still running: {left}")
    if failures:
        print(f"the window manager's log:\n{window_manager}")
        run.fail("; ".join(failures))
    shutil.rmtree(run.work, ignore_errors=True)
    print("PASS")


if __name__ == "__main__":
    main()
