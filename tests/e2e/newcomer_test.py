#!/usr/bin/env python3
"""What a newcomer meets beyond the README, through the scripts themselves; each case is one argument:
  refusals SCRIPTS_DEMO: a first scripts/demo (a copy of scripts/ with a cmake on PATH whose build goes on
    until it is stopped) refuses at once a DISPLAY no X server answers, saying how to run headless, and
    a Ctrl-C in its build says the demo stopped; neither leaves its temporary work folder or a process.
  work-folder SCRIPTS_DEMO BUILD_DIR: scripts/demo given a work folder with a blank and a quote in its name,
    as a path from where the user stands, runs there up to the launcher's sign-in; a second demo given it
    is refused at once, saying it is in use, and the first one's sockets, CA and files stay as they were:
    its launcher still signs in. Ctrl-C then leaves nothing of the first behind.
  held-display SCRIPTS_TRY_LAUNCHER BUILD_DIR: scripts/try-launcher on a display another X server holds
    says its X server did not start and ends non-zero, starting nothing on the other server.
Usage: newcomer_test.py CASE SCRIPT [BUILD_DIR]"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from desktop import Demo
from flow import Flow
from leftovers import Leftovers, session_processes, verdict
from try_launcher_test import free_display

SAFETY_NET = 180  # seconds; only a hung script ever gets near it
STANDINS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts", "standins")


class Run:
    """A script started as a terminal job (a session of its own), its output in a file."""

    def __init__(self, command, env, cwd=None):
        self.output = tempfile.NamedTemporaryFile("w+", prefix="newcomer-")
        self.proc = subprocess.Popen(command, env=env, cwd=cwd, stdout=self.output, stderr=subprocess.STDOUT,
                                     start_new_session=True)

    def told(self):
        self.output.seek(0)
        return self.output.read()

    def wait_told(self, text):
        give_up = time.monotonic() + SAFETY_NET
        while text not in self.told() and self.proc.poll() is None and time.monotonic() < give_up:
            time.sleep(0.1)
        return text in self.told()

    def end(self):
        """Its status once it has ended by itself; None when it did not, after its own stop (SIGTERM), which
        ends the parts it started in process groups of their own."""
        try:
            return self.proc.wait(timeout=SAFETY_NET)
        except subprocess.TimeoutExpired:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=SAFETY_NET)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait()
            return None


def refusals(demo_script):
    """The first start of a demo from a copy of scripts/, with a cmake whose build goes on until stopped."""
    failures = []
    clone = tempfile.mkdtemp(prefix="newcomer-clone-")
    shutil.copytree(os.path.dirname(os.path.abspath(demo_script)), os.path.join(clone, "scripts"))
    bin_folder = os.path.join(clone, "bin")
    os.mkdir(bin_folder)
    os.symlink(os.path.join(STANDINS, "cmake"), os.path.join(bin_folder, "cmake"))
    temporary = os.path.join(clone, "tmp")
    os.mkdir(temporary)
    env = dict(os.environ, PATH=bin_folder + os.pathsep + os.environ["PATH"], TMPDIR=temporary)
    for name in ["DEMO_HEADLESS", "DEMO_BUILD_DIR", "DISPLAY"]:
        env.pop(name, None)
    script = os.path.join(clone, "scripts", "demo")
    building = "[1/1875] Building"

    def left(case, run):
        if session_processes(run.proc.pid):
            failures.append(f"{case}: still running: {session_processes(run.proc.pid)}")
        if os.listdir(temporary):
            failures.append(f"{case}: left {os.listdir(temporary)} in the temporary folder")

    display = free_display()
    run = Run([script], dict(env, DISPLAY=display))
    status = run.end()
    said = run.told()
    if status in (0, None) or building in said or not re.search(
            f"cannot reach the display DISPLAY={display}.*\n.*DEMO_HEADLESS=1 scripts/demo", said):
        failures.append(f"DISPLAY={display} with no X server: status {status}, it said {said!r}")
    left("a display with no X server", run)

    run = Run([script], dict(env, DEMO_HEADLESS="1"))
    if not run.wait_told(building):
        failures.append(f"no build began: {run.told()!r}")
    os.killpg(run.proc.pid, signal.SIGINT)
    status = run.end()
    said = run.told()
    if status in (0, None) or not said.rstrip().endswith("demo: stopped before it started anything"):
        failures.append(f"Ctrl-C in the first build: status {status}, it said {said!r}")
    left("Ctrl-C in the first build", run)
    shutil.rmtree(clone)
    return failures


def identities(folder, names):
    """What tells each file from one made in its place: its inode, and when it last changed."""
    found = {}
    for name in names:
        status = os.stat(os.path.join(folder, name))
        found[name] = (status.st_ino, status.st_mtime_ns, status.st_ctime_ns)
    return found


def work_folder(demo_script, build):
    where = tempfile.mkdtemp(prefix="newcomer-")
    # The folder is made beforehand only to hold the test's log of the demo; the demo writes into it only
    # when it takes the path from where it is started.
    folder = "Bob's demo"  # a blank and a quote, which a string parsed with the path in it must escape
    os.mkdir(os.path.join(where, folder))
    demo = Demo(os.path.abspath(demo_script), build, work=os.path.join(where, folder), given=folder, cwd=where)
    flow = Flow(demo, "newcomer")

    def steps():
        demo.wait_until("the launcher started", lambda: "demo: Tillwork running" in open(demo.path("demo.log")).read())
        flow.sign_in_page()
        kept = ["bus", "camera.sock", "store_camera.sock", "pki/ca.pem", "portal.ready", "app/PelanoInfo",
                "screenshots"]
        before = identities(demo.work, kept)
        second = Run([demo_script, demo.work], dict(os.environ, DEMO_BUILD_DIR=demo.build, DEMO_HEADLESS="1"))
        status = second.end()
        said = second.told()
        if status in (0, None) or f"the work folder {demo.work} is in use by a running demo" not in said:
            demo.fail(f"a second demo in the running one's folder: status {status}, it said {said!r}")
        after = identities(demo.work, kept)
        if after != before:
            demo.fail(f"the second demo touched the first one's files: {before} then {after}")
        flow.sign_in()
        if os.path.exists(os.path.join(demo.source, folder)):
            demo.fail("the work folder was made in the project's folder")
        leftovers = Leftovers(demo)
        os.killpg(demo.sid, signal.SIGINT)
        demo.wait_end()
        return leftovers

    verdict(demo, steps)
    shutil.rmtree(where, ignore_errors=True)


def other_server(folder):
    """An X server of the test's own on a display no other server holds, as another user's would hold it: its
    display and its process, once it takes connections (it names its display then)."""
    named = os.path.join(folder, "other_display")
    for _ in range(5):
        display = free_display()
        with open(named, "w") as name, open(os.path.join(folder, "other_xvfb.log"), "w") as log:
            server = subprocess.Popen(["Xvfb", display, "-displayfd", str(name.fileno()), "-nolisten", "tcp",
                                       "-noreset"], pass_fds=[name.fileno()], stderr=log)
        while server.poll() is None and not open(named).read():
            time.sleep(0.05)
        if server.poll() is None:
            return display, server
        # Another server took the display between the look at it and the start.
    sys.exit(f"FAIL: no X server of the test's own started: {open(os.path.join(folder, 'other_xvfb.log')).read()}")


def held_display(try_launcher, build):
    failures = []
    with tempfile.TemporaryDirectory(prefix="newcomer-") as work:
        display, other = other_server(work)
        run = Run([try_launcher, build, os.path.join(work, "try-launcher")], dict(os.environ, DISPLAY_NUMBER=display))
        status = run.end()
        said = run.told()
        xenv = dict(os.environ, DISPLAY=display)
        windows = subprocess.run(["xdotool", "search", "--name", "^Tillwork$"], capture_output=True, text=True,
                                 env=xenv).stdout.split()
        if status in (0, None) or f"the X server did not start on {display}" not in said:
            failures.append(f"try-launcher on a display another server holds: status {status}, it said {said!r}")
        if windows or "starting the launcher" in said:
            failures.append(f"the launcher started on the other server: windows {windows}, it said {said!r}")
        if session_processes(run.proc.pid):
            failures.append(f"still running: {session_processes(run.proc.pid)}")
        if other.poll() is not None:
            failures.append(f"the other X server ended: {open(os.path.join(work, 'other_xvfb.log')).read()}")
        other.terminate()
        other.wait()
    return failures


def main():
    case = sys.argv[1]
    if case == "work-folder":
        work_folder(sys.argv[2], sys.argv[3])
        return
    failures = refusals(sys.argv[2]) if case == "refusals" else held_display(sys.argv[2], sys.argv[3])
    if failures:
        sys.exit("FAIL:\n" + "\n".join(failures))
    print("PASS")


if __name__ == "__main__":
    main()
