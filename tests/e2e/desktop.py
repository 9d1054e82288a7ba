"""The demo as a user meets it: scripts/demo started headless, its windows found by title and driven with
keys and clicks through the X server (xdotool), the screen read through libX11 (xscreen), the simulated
camera scripted over its control socket. Waits are on conditions, with one generous safety net."""
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from screen_steps import same_but_cursor  # noqa: E402 (the demo's own, in scripts/)
from xscreen import Screen, read_png, write_png  # noqa: E402

SAFETY_NET = 180  # seconds; only a hung program ever gets near it


def read(path):
    try:
        with open(path) as f:
            return f.read().strip()
    except OSError:
        return ""


class Demo:
    def __init__(self, demo_script, build, work=None, given=None, cwd=None):
        """A demo in a new work folder, or in the given one that a demo used before; given names that folder to
        the demo as a user types it (a path from cwd, where the demo is started)."""
        self.build = os.path.abspath(build)
        self.source = os.path.dirname(os.path.dirname(os.path.abspath(demo_script)))
        self.work = work or tempfile.mkdtemp(prefix="demo-e2e-")
        self.started = time.time()
        if os.path.exists(self.path("display")):
            os.remove(self.path("display"))  # the last run's display, which the wait below would take
        self.shots = os.path.join(self.build, "screenshots")
        os.makedirs(self.shots, exist_ok=True)
        env = dict(os.environ, DEMO_BUILD_DIR=self.build, DEMO_HEADLESS="1")
        env.pop("DISPLAY", None)
        self.log = open(os.path.join(self.work, "demo.log"), "w")
        # Its own session, as a terminal job is its own process group: Ctrl-C reaches all of it.
        self.proc = subprocess.Popen([demo_script, given or self.work], env=env, stdout=self.log,
                                     stderr=subprocess.STDOUT, start_new_session=True, cwd=cwd)
        self.sid = self.proc.pid
        self.last_x_error = ""
        self.step_shots = {}  # the demo's step screenshots read so far, by name
        self.display = ":" + self.wait_until("X display", lambda: read(self.path("display")).split("\n")[0])
        self.xenv = dict(os.environ, DISPLAY=self.display)
        self.screen = Screen(self.display)

    def path(self, name):
        return os.path.join(self.work, name)

    def wait_until(self, what, condition, state=None):
        """Polls the condition until it holds; state, if given, tells at a failure what was seen instead."""
        give_up = time.monotonic() + SAFETY_NET
        while True:
            value = condition()
            if value:
                return value
            seen = f" ({state()})" if state else ""
            if self.proc.poll() is not None:
                self.fail(f"the demo ended (code {self.proc.returncode}) before {what}{seen}")
            if time.monotonic() > give_up:
                self.fail(f"no {what} within {SAFETY_NET} s{seen}")
            time.sleep(0.1)

    def wait_end(self):
        """Waits for the demo to end by itself; whether it did is for the caller to check."""
        try:
            self.proc.wait(timeout=SAFETY_NET)
        except subprocess.TimeoutExpired:
            pass

    def fail(self, why):
        self.save("failed.png", check=False)
        self.print_windows()
        self.print_stacks()
        self.kill()
        self.print_logs()
        sys.exit("FAIL: " + why)

    def print_windows(self):
        """The X server's windows with their titles and sizes, so that a window looked for in vain can be told
        from one that is there but unmapped or named otherwise."""
        r = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True, env=self.xenv)
        print(f"----- windows of {self.display}", r.stdout, r.stderr, sep="\n")
        # Each program window, shown or not: its map state and what the window manager has set on it.
        titles = "^(Tillwork|Seelar|個人認証|入退室管理|顔登録|名前入力|Live View)$"
        named = subprocess.run(["xdotool", "search", "--name", titles], capture_output=True, text=True,
                               env=self.xenv).stdout.split()
        managed = subprocess.run(["wmctrl", "-l"], capture_output=True, text=True, env=self.xenv).stdout
        print("----- windows the window manager manages", managed, sep="\n")
        for window in named:
            state = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True, env=self.xenv).stdout
            props = subprocess.run(["xprop", "-id", window, "WM_STATE", "_NET_WM_STATE", "WM_HINTS",
                                    "_NET_WM_WINDOW_TYPE", "WM_TRANSIENT_FOR"], capture_output=True, text=True,
                                   env=self.xenv).stdout
            print(f"----- window {window}", state, props, sep="\n")
        if self.last_x_error:
            print(f"----- last xdotool error: {self.last_x_error}")

    def print_stacks(self):
        """Where each program of the demo and its window manager stand, so that a hang can be told from a slow
        step (a window manager that never maps a window leaves it invisible)."""
        out = subprocess.run(["ps", "-s", str(self.sid), "-o", "pid=,comm="], capture_output=True, text=True).stdout
        for pid, name in (line.split(None, 1) for line in out.splitlines()):
            if name.strip() in ("Tillwork", "Seelar", "openbox"):
                print(f"----- threads of {name.strip()} ({pid})")
                # The UI thread whole: which handler opened the window that holds it up.
                r = subprocess.run(["gdb", "-batch", "-p", pid, "-ex", "thread apply all bt 15", "-ex",
                                    "thread apply 1 bt"], capture_output=True, text=True)
                print(r.stdout)

    def print_logs(self):
        """The demo's own log, then those of the programs it started (each writes a file of its own)."""
        logs = ["demo.log"] + sorted(n for n in os.listdir(self.work) if n.endswith(".log") and n != "demo.log")
        for name in logs:
            print(f"----- {name}")
            print(read(self.path(name)))

    def has_process(self, name):
        """Whether a process of that name is in the demo's session, an ended one its parent has not reaped
        included."""
        out = subprocess.run(["ps", "-s", str(self.sid), "-o", "comm="], capture_output=True, text=True).stdout
        return name in (line.strip() for line in out.splitlines())

    def kill(self):
        if self.proc.poll() is None:
            os.killpg(self.sid, signal.SIGKILL)
            self.proc.wait()
        self.log.close()

    def remove_work(self):
        """A passed run leaves nothing in the temporary folder; a failed one keeps its logs and screenshots."""
        shutil.rmtree(self.work, ignore_errors=True)

    # --- the simulated camera ---------------------------------------------------------------------------
    def camera(self, *lines, which="camera"):
        """Sends control lines to a camera_sim (the front door's unless which names "store_camera"); the
        first word of each answer must be ok."""
        answers = []
        with socket.socket(socket.AF_UNIX) as s:
            s.connect(self.path(f"{which}.sock"))
            f = s.makefile("rw")
            for line in lines:
                f.write(line + "\n")
                f.flush()
                answer = f.readline().strip()
                if not answer.startswith("ok"):
                    self.fail(f"camera_sim refused {line}: {answer}")
                answers.append(answer)
        return answers

    def camera_frames(self, request_id, which="camera"):
        """How many frames with that id the camera_sim has received."""
        return int(self.camera(f"frames {request_id:#x}", which=which)[0].split()[1])

    def camera_connections(self, which="camera"):
        """How many command connections the camera_sim has open."""
        return int(self.camera("connections", which=which)[0].split()[1])

    # --- windows ------------------------------------------------------------------------------------------
    def windows(self, title):
        r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"], capture_output=True,
                           text=True, env=self.xenv)
        if r.stderr.strip():
            self.last_x_error = r.stderr.strip()
        return r.stdout.split() if r.returncode == 0 else []

    def waiting(self, program, besides=()):
        """Whether the program shows its wait dialog (captioned " "): the window behind it takes no input then,
        not even the window manager's close. besides: windows of that caption that are not a wait dialog."""
        def search(what, pattern):
            return set(subprocess.run(["xdotool", "search", "--onlyvisible", what, pattern], capture_output=True,
                                      text=True, env=self.xenv).stdout.split())
        return bool(search("--name", "^ $") & search("--classname", f"^{program}$") - {str(w) for w in besides})

    def window(self, title):
        return self.wait_until(f"window {title}", lambda: (self.windows(title) or [None])[0])

    def active_window(self):
        """The window the window manager names active (_NET_ACTIVE_WINDOW), as a number; 0 for none."""
        out = subprocess.run(["xprop", "-root", "_NET_ACTIVE_WINDOW"], capture_output=True, text=True,
                             env=self.xenv).stdout
        try:
            return int(out.split()[-1], 16)
        except (IndexError, ValueError):
            return 0

    def watch_unmanaged(self):
        """A watch on the windows mapped straight on the screen, without a window manager's frame (the
        programs' wait dialogs), as the X server reports them: one can come and go between two looks."""
        return UnmanagedWindows(self)

    def gone(self, title):
        self.wait_until(f"window {title} closed", lambda: not self.windows(title))

    def size(self, window):
        out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], capture_output=True, text=True,
                             env=self.xenv).stdout
        values = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return int(values.get("WIDTH", 0)), int(values.get("HEIGHT", 0))

    def xdo(self, *args):
        subprocess.run(["xdotool", *args], env=self.xenv, check=True)

    def click(self, window, x, y):
        """A left click at (x, y) of the window's client area."""
        self.xdo("mousemove", "--window", window, str(x), str(y), "click", "1")

    def type(self, window, text):
        self.xdo("type", "--window", window, "--delay", "20", text)

    def key(self, *keys):
        """Keys to whichever window has the focus, as a keyboard sends them."""
        self.xdo("key", "--delay", "20", *keys)

    def close(self, title):
        """The window manager's close (Alt+F4) on the window with that title, which gets the focus first."""
        window = self.window(title)
        self.xdo("windowactivate", "--sync", window)
        self.key("alt+F4")

    # --- the screen ---------------------------------------------------------------------------------------
    def picture(self, window="root"):
        """What the screen shows of the window: its width, its height and its RGB bytes. A window that reaches
        past the screen's edge is shown, and so read, only up to that edge."""
        return self.screen.picture(window)

    def save_picture(self, name, width, height, rgb):
        """A picture read with picture(), as a screenshot."""
        write_png(os.path.join(self.shots, name), width, height, rgb)

    def still(self):
        """The screen unchanged over one look: nothing animates, the step is over."""
        first = self.picture()
        time.sleep(0.3)
        return first == self.picture()

    def settle(self, what):
        self.wait_until(what, self.still)

    def colours(self, window, box=None):
        """How many colours the window (or the box w x h + x + y of it) shows."""
        return self.screen.colours(window, box)

    def shows_colour(self, window, box, rgb):
        """Whether a pixel of exactly that colour is in the box w x h + x + y of the window."""
        return self.screen.shows_colour(window, box, rgb)

    def among_step_shots(self, width, rgb):
        """The name of the demo's step screenshot (screen_steps.py) that holds this picture of the whole screen
        (width pixels a row, RGB) up to a blinking cursor; None when none does yet."""
        folder = self.path("screenshots")
        for name in sorted(n for n in os.listdir(folder) if re.fullmatch(r"[0-9]{3}\.png", n)):
            if name not in self.step_shots:
                self.step_shots[name] = read_png(os.path.join(folder, name))[2]
            if same_but_cursor(self.step_shots[name], rgb, width, 3):
                return name
        return None

    def save(self, name, check=True):
        """The whole screen as a screenshot; without check, a screen that cannot be read is no error."""
        try:
            self.screen.save(os.path.join(self.shots, name))
        except (OSError, RuntimeError):
            if check:
                raise


class UnmanagedWindows:
    """Notes the root window's children mapped and unmapped after it began (xev's report of the root's
    substructure); a window manager's frames count as well, so it is for steps that open no managed window."""

    PROBE = "_E2E_WATCH"

    def __init__(self, demo):
        self.proc = subprocess.Popen(["xev", "-root", "-event", "substructure", "-event", "property"], env=demo.xenv,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.mapped, self.gone = set(), set()
        self.listening = threading.Event()
        threading.Thread(target=self.read, daemon=True).start()
        # xev reports only what happens once it listens, which on a busy machine can be after the step that
        # maps the window has begun: the watch begins when xev has reported a change of a root property.
        def probe():
            subprocess.run(["xprop", "-root", "-f", self.PROBE, "8s", "-set", self.PROBE, "watch"], env=demo.xenv,
                           capture_output=True)
            return self.listening.wait(0.2)
        demo.wait_until("xev listening to the root window", probe)

    def read(self):
        event = None
        for line in self.proc.stdout:
            if line.startswith(("MapNotify", "UnmapNotify")):
                event = line.split()[0]
            elif f"({self.PROBE})" in line:
                self.listening.set()
            elif event and (window := re.search(r"window (0x[0-9a-f]+)", line)):
                (self.mapped if event == "MapNotify" else self.gone).add(window[1])
                event = None

    def came_and_went(self):
        """Whether a window mapped since the watch began has been unmapped again."""
        return bool(self.mapped & self.gone)

    def __str__(self):
        return f"windows mapped on the root: {sorted(self.mapped)}, unmapped: {sorted(self.gone)}"

    def stop(self):
        self.proc.kill()
        self.proc.wait()
