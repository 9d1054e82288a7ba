"""What a demo must not leave behind once it has ended: processes of its session, sockets listening on the
portal's or a camera's address, its X server's socket, the hand-off block, shared-memory segments."""
import os
import subprocess
import sys

from desktop import read


def session_processes(sid):
    """The live processes of the session (an ended one not yet reaped by its new parent holds nothing)."""
    out = subprocess.run(["ps", "-e", "-o", "pid=,sid=,stat=,args="], capture_output=True, text=True).stdout
    found = {}
    for line in out.splitlines():
        pid, session, state, args = (line.split(None, 3) + [""])[:4]
        if int(session) == sid and int(pid) != os.getpid() and not state.startswith("Z"):
            found[int(pid)] = args
    return found


def block_folder():
    """Where the launcher keeps its hand-off block: the runtime folder when it is the user's and private,
    else a folder of the user's own in the home folder."""
    run = os.environ.get("XDG_RUNTIME_DIR", "")
    if run.startswith("/") and os.path.isdir(run) and not os.path.islink(run):
        status = os.stat(run)
        if status.st_uid == os.getuid() and status.st_mode & 0o077 == 0:
            return run
    return os.path.join(os.path.expanduser("~"), ".tavik-pelano")


def identity(path):
    """What tells the file from another made at the same path later: the file system hands a freed inode
    number to the next file made, so the number alone does not (the time of the inode's last change does)."""
    try:
        status = os.stat(path)
    except OSError:
        return None
    return status.st_dev, status.st_ino, status.st_ctime_ns


class Leftovers:
    """Notes what the running demo holds; check() after it has ended lists what is still there."""

    def __init__(self, demo):
        self.demo = demo
        self.started = session_processes(demo.sid)
        self.portal = read(demo.path("portal.ready")).split()[-1]
        self.camera_addresses = [read(demo.path(f"{camera}.ready")).split()[-1].rsplit(":", 1)[0]
                                 for camera in ("camera", "store_camera")]
        self.block = os.path.join(block_folder(), f"SUITE_DEMO_{demo.proc.pid}")
        self.x_socket = f"/tmp/.X11-unix/X{demo.display[1:]}"
        # What must go must have been there, or its absence afterwards proves nothing.
        self.failures = [f"no {what} {path} while the demo ran" for path, what in
                         [(self.x_socket, "X server socket"), (self.block, "hand-off block")] if not os.path.exists(path)]
        self.x_socket_identity = identity(self.x_socket)

    def check(self):
        failures = list(self.failures)
        if self.demo.proc.poll() is None:
            failures.append("the demo did not end")
        left = session_processes(self.demo.sid)
        if left:
            failures.append(f"still running: {left}")
        listening = subprocess.run(["ss", "-H", "-ltun"], capture_output=True, text=True).stdout
        for line in listening.splitlines():
            local = line.split()[4] if len(line.split()) > 4 else ""
            if local == self.portal or any(local.startswith(a + ":") for a in self.camera_addresses):
                failures.append(f"still listening: {line}")
        # The same socket: another X server may take the display number as soon as the demo's is gone.
        if self.x_socket_identity is not None and identity(self.x_socket) == self.x_socket_identity:
            failures.append(f"X server socket left: {self.x_socket}")
        if os.path.exists(self.block):  # its name is the demo's own
            failures.append(f"hand-off block left: {self.block}")
        segments = subprocess.run(["ipcs", "-m", "-p"], capture_output=True, text=True).stdout
        for line in segments.splitlines():
            fields = line.split()
            if len(fields) >= 4 and fields[0].isdigit() and int(fields[2]) in self.started:
                failures.append(f"shared memory segment left: {line}")
        print(f"processes the demo ran: {sorted(set(a.split()[0] for a in self.started.values()))}")
        return failures


def verdict(demo, steps, keep_work=False):
    """Runs steps(), which ends the demo and returns the Leftovers noted while it ran; exits with FAIL and
    the demo's log when anything is left, else prints PASS (and keeps the work folder when asked)."""
    try:
        failures = steps().check()
    finally:
        demo.kill()
    if failures:
        demo.print_logs()
        sys.exit("FAIL: " + "; ".join(failures))
    if not keep_work:
        demo.remove_work()
    print("PASS")
