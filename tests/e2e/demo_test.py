#!/usr/bin/env python3
"""scripts/demo started headless as a terminal job would be: it reaches the launcher's sign-in page; keys
and clicks through the X server sign in and start individual recognition, whose main dialog connects to
the camera; after Ctrl-C (SIGINT to its process group) nothing it started, the recognition program
included, is left running, listening or in shared memory. Screenshots of each step go to
BUILD_DIR/screenshots. Usage: demo_test.py SCRIPTS_DEMO BUILD_DIR"""
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

SAFETY_NET = 180  # seconds; only a hung demo ever gets near it


def wait_until(what, condition, proc=None):
    give_up = time.monotonic() + SAFETY_NET
    while True:
        value = condition()
        if value:
            return value
        if proc is not None and proc.poll() is not None:
            sys.exit(f"FAIL: the demo ended (code {proc.returncode}) before {what}")
        if time.monotonic() > give_up:
            sys.exit(f"FAIL: no {what} within {SAFETY_NET} s")
        time.sleep(0.1)


def session_processes(sid):
    """The live processes of the session (an ended one not yet reaped by its new parent holds nothing)."""
    out = subprocess.run(["ps", "-e", "-o", "pid=,sid=,stat=,args="], capture_output=True, text=True).stdout
    found = {}
    for line in out.splitlines():
        pid, session, state, args = (line.split(None, 3) + [""])[:4]
        if int(session) == sid and int(pid) != os.getpid() and not state.startswith("Z"):
            found[int(pid)] = args
    return found


def read(path):
    try:
        with open(path) as f:
            return f.read().strip()
    except OSError:
        return ""


def inode(path):
    """The file's inode number, or None when there is no such file."""
    try:
        return os.stat(path).st_ino
    except OSError:
        return None


def camera_frames(control, request_id):
    """How many frames with that id camera_sim has received."""
    with socket.socket(socket.AF_UNIX) as s:
        s.connect(control)
        f = s.makefile("rw")
        f.write(f"frames {request_id:#x}\n")
        f.flush()
        return int(f.readline().split()[1])


def main():
    demo, build = sys.argv[1], os.path.abspath(sys.argv[2])
    work = tempfile.mkdtemp(prefix="demo-e2e-")
    shots = os.path.join(build, "screenshots")
    os.makedirs(shots, exist_ok=True)
    env = dict(os.environ, DEMO_BUILD_DIR=build, DEMO_HEADLESS="1")
    env.pop("DISPLAY", None)
    log = open(os.path.join(work, "demo.log"), "w")
    proc = subprocess.Popen([demo, work], env=env, stdout=log, stderr=subprocess.STDOUT,
                            start_new_session=True)
    sid = proc.pid
    failures = []
    try:
        display = ":" + wait_until("X display", lambda: read(os.path.join(work, "display")).split("\n")[0], proc)
        xenv = dict(os.environ, DISPLAY=display)

        def sign_in_window():
            r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Tillwork$"],
                               capture_output=True, text=True, env=xenv)
            return r.stdout.split()[0] if r.returncode == 0 and r.stdout.split() else None

        window = wait_until("visible launcher window", sign_in_window, proc)
        # The page is painted once the window's contents differ from a blank one; a screenshot of it.
        shot = os.path.join(shots, "demo_sign_in.png")

        def painted():
            subprocess.run(["import", "-window", "root", shot], env=xenv, capture_output=True)
            r = subprocess.run(["convert", shot, "-format", "%k", "info:"], capture_output=True, text=True)
            return r.returncode == 0 and int(r.stdout.strip() or 0) > 8

        wait_until("painted sign-in page", painted, proc)
        print(f"sign-in page: window {window} on {display}, screenshot {shot}")

        def xdo(*args):
            subprocess.run(["xdotool", *args], env=xenv, check=True)

        def screen():
            return subprocess.run(["import", "-window", "root", "-depth", "8", "rgb:-"], env=xenv,
                                  capture_output=True).stdout

        def still():
            """The screen unchanged over one look: nothing animates, the step is over."""
            first = screen()
            time.sleep(0.3)
            return first == screen()

        def save(name):
            subprocess.run(["import", "-window", "root", os.path.join(shots, name)], env=xenv, check=True)

        # Sign in: the e-mail box has the focus; the password box is two tabs on; Enter signs in.
        xdo("type", "--window", window, "--delay", "20", "demo@example.com")
        xdo("key", "--window", window, "Tab", "Tab")
        xdo("type", "--window", window, "--delay", "20", "demo-password")
        wait_until("typed sign-in page", still, proc)
        save("demo_sign_in_filled.png")
        xdo("key", "--window", window, "Return")
        filled = screen()
        wait_until("signed-in launcher page", lambda: screen() != filled and still(), proc)
        save("demo_launcher_page.png")
        # The only camera is chosen already; the first program button starts individual recognition.
        xdo("mousemove", "--window", window, "129", "78", "click", "1")

        def recognition_window():
            r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^個人認証$"],
                               capture_output=True, text=True, env=xenv)
            return r.returncode == 0 and bool(r.stdout.split())

        wait_until("recognition program's window", recognition_window, proc)
        control = os.path.join(work, "camera.sock")
        # Connected: the detection settings of the mode reached the camera and the wait dialog is gone.
        wait_until("connected recognition program",
                   lambda: camera_frames(control, 0x10055) >= 4 and still(), proc)
        save("demo_recognition_connected.png")
        if sign_in_window():
            failures.append("the launcher stayed visible: the started program was not seen ready")

        started = session_processes(sid)
        portal = read(os.path.join(work, "portal.ready")).split()[-1]
        camera = read(os.path.join(work, "camera.ready")).split()[-1]
        camera_address = camera.rsplit(":", 1)[0]
        block = f"/dev/shm/SUITE_DEMO_{proc.pid}"
        x_socket = f"/tmp/.X11-unix/X{display[1:]}"
        # Another X server on the machine may take the display number as soon as the demo's frees it: the
        # socket left behind would be this very file.
        x_socket_file = inode(x_socket)
        if x_socket_file is None:
            failures.append(f"the demo's X server socket {x_socket} was never there")

        os.killpg(sid, signal.SIGINT)  # what Ctrl-C in the demo's terminal sends
        try:
            proc.wait(timeout=SAFETY_NET)
        except subprocess.TimeoutExpired:
            failures.append("the demo did not end after Ctrl-C")

        left = session_processes(sid)
        if left:
            failures.append(f"still running: {left}")
        listening = subprocess.run(["ss", "-H", "-ltun"], capture_output=True, text=True).stdout
        for line in listening.splitlines():
            local = line.split()[4] if len(line.split()) > 4 else ""
            if local == portal or local.startswith(camera_address + ":"):
                failures.append(f"still listening: {line}")
        if x_socket_file is not None and inode(x_socket) == x_socket_file:
            failures.append(f"X server socket left: {x_socket}")
        if os.path.exists(block):
            failures.append(f"hand-off block left: {block}")
        segments = subprocess.run(["ipcs", "-m", "-p"], capture_output=True, text=True).stdout
        for line in segments.splitlines():
            fields = line.split()
            if len(fields) >= 4 and fields[0].isdigit() and int(fields[2]) in started:
                failures.append(f"shared memory segment left: {line}")
        print(f"processes the demo ran: {sorted(set(a.split()[0] for a in started.values()))}")
    finally:
        if proc.poll() is None:
            os.killpg(sid, signal.SIGKILL)
        log.close()
    if failures:
        print(open(os.path.join(work, "demo.log")).read())
        sys.exit("FAIL: " + "; ".join(failures))
    shutil.rmtree(work, ignore_errors=True)
    print("PASS")


if __name__ == "__main__":
    main()
