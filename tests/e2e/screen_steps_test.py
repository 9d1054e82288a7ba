#!/usr/bin/env python3
"""The demo's step screenshots (scripts/screen_steps.py) on a real X server: a still page is saved at its
second look although its text cursor blinks between every two looks; the cursor alone is no step, nor is a
page while it moves, nor a screen with nothing on it; each saved file holds what the screen showed. Then the script as the demo runs it:
it saves a page whose cursor blinks at random times (seed printed), and ends on SIGTERM.
Usage: screen_steps_test.py [SEED]"""
import ctypes
import os
import random
import signal
import subprocess
import sys
import tempfile
import time

SCRIPTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts")
sys.path.insert(0, SCRIPTS)
from screen_steps import LOOK_EVERY, Steps, same_but_cursor  # noqa: E402 (the demo's own, in scripts/)
from xscreen import Screen, open_display, read_png, rgb_of  # noqa: E402

SAFETY_NET = 120  # seconds; only a hung X server or script ever gets near it


class Page:
    """A page of a program as the X server draws it from window backgrounds alone: a grey page with a white
    edit field, letters typed into it, and the text cursor after them, a window one pixel wide that is
    mapped and unmapped as a cursor blinks."""

    def __init__(self, display):
        x, self._display = open_display(display)
        x.XCreateSimpleWindow.restype = ctypes.c_ulong
        x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                          ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
        for call in (x.XMapWindow, x.XUnmapWindow, x.XMapSubwindows):
            call.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XMoveWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self._x = x
        self._page = x.XCreateSimpleWindow(self._display, x.XDefaultRootWindow(self._display), 100, 80, 320, 200, 0,
                                           0, 0xD0D0D0)
        self._edit = x.XCreateSimpleWindow(self._display, self._page, 40, 60, 240, 24, 1, 0x404040, 0xFFFFFF)
        self._cursor = x.XCreateSimpleWindow(self._display, self._edit, 4, 4, 1, 16, 0, 0, 0x000000)
        self._letters = 0
        self._cursor_on = False
        self._left = 100

    def _sync(self):
        """Once the server has done every request so far: a look after it sees them."""
        self._x.XSync(self._display, 0)

    def show(self):
        self._x.XMapSubwindows(self._display, self._edit)
        self._x.XMapSubwindows(self._display, self._page)
        self._x.XMapWindow(self._display, self._page)
        self._cursor_on = True
        self._sync()

    def blink(self):
        self._cursor_on = not self._cursor_on
        (self._x.XMapWindow if self._cursor_on else self._x.XUnmapWindow)(self._display, self._cursor)
        self._sync()

    def type(self):
        """A letter (a black box 7 x 12) at the cursor, which moves on after it, shown."""
        letter = self._x.XCreateSimpleWindow(self._display, self._edit, 4 + 9 * self._letters, 6, 7, 12, 0, 0, 0)
        self._x.XMapWindow(self._display, letter)
        self._letters += 1
        self._x.XMoveWindow(self._display, self._cursor, 4 + 9 * self._letters, 4)
        self._x.XMapWindow(self._display, self._cursor)
        self._cursor_on = True
        self._sync()

    def close(self):
        self._x.XUnmapWindow(self._display, self._page)
        self._sync()

    def reopen(self):
        self._x.XMapWindow(self._display, self._page)
        self._sync()

    def move(self):
        self._left += 40
        self._x.XMoveWindow(self._display, self._page, self._left, 80)
        self._sync()


# Each look at the screen: what changes on it before the look, and whether the look saves it as a step. The
# cursor blinks between every two looks of the page, the worst its blinking can fall for them.
LOOKS = [
    ("the empty screen", None, False),  # the first look has nothing to compare with
    ("the empty screen still", None, False),  # a screen with nothing on it is no step
    ("the page shown, its cursor on", "show", False),
    ("the cursor off", "blink", True),  # the still page, at its second look
    ("the cursor on", "blink", False),  # the cursor alone is no step
    ("the cursor off", "blink", False),
    ("a letter typed, the cursor after it", "type", False),
    ("the cursor off", "blink", True),
    ("the page moved", "move", False),
    ("the page moved again, the cursor on", "move blink", False),  # a page on the move is no step
    ("the cursor off", "blink", True),
    ("the page closed", "close", False),
    ("the empty screen again", None, False),
    ("the page shown again, as last saved", "reopen", False),
    ("the page still", None, False),  # the screen in between was no step, so nothing has changed
]


def check_saved(path, screen):
    """The file holds what the screen shows."""
    saved = read_png(path)
    width, height, shown = screen.bgrx()
    if saved != (width, height, rgb_of(shown)):
        sys.exit(f"FAIL: {path} does not hold what the screen showed")


def looks_one_by_one(page, screen, shots):
    steps = Steps(shots)
    for n, (what, changes, saves) in enumerate(LOOKS, 1):
        for change in (changes or "").split():
            getattr(page, change)()
        path = steps.look(*screen.bgrx())
        print(f"look {n}, {what}: {'saved as ' + os.path.basename(path) if path else 'no step'}")
        if bool(path) != saves:
            sys.exit(f"FAIL: look {n} ({what}) {'saved a step' if path else 'saved nothing'}")
        if path:
            check_saved(path, screen)
    if sorted(os.listdir(shots)) != [f"{n:03d}.png" for n in range(1, sum(s for _, _, s in LOOKS) + 1)]:
        sys.exit(f"FAIL: the files saved: {sorted(os.listdir(shots))}")


def script_as_the_demo_runs_it(display, page, screen, shots, blinks):
    """The page changed, then its cursor blinking after random waits of up to two looks until the script has
    saved it, up to the cursor."""
    script = subprocess.Popen([sys.executable, "-B", os.path.join(SCRIPTS, "screen_steps.py"), shots],
                              env=dict(os.environ, DISPLAY=display))
    page.type()
    width, _, shown = screen.picture()
    shown_at = time.monotonic()
    saved = None
    while saved is None:
        if time.monotonic() - shown_at > SAFETY_NET:
            script.kill()
            sys.exit(f"FAIL: the page not saved within {SAFETY_NET} s while its cursor blinked")
        if script.poll() is not None:
            sys.exit(f"FAIL: screen_steps.py ended (code {script.returncode})")
        time.sleep(blinks.uniform(0.05, 2 * LOOK_EVERY))
        page.blink()
        saved = next((name for name in sorted(os.listdir(shots)) if name.endswith(".png") and
                      same_but_cursor(read_png(os.path.join(shots, name))[2], shown, width, 3)), None)
    print(f"the script saved the page as {saved} {time.monotonic() - shown_at:.1f} s after it showed")
    script.send_signal(signal.SIGTERM)
    try:
        code = script.wait(timeout=SAFETY_NET)
    except subprocess.TimeoutExpired:
        script.kill()
        sys.exit("FAIL: screen_steps.py did not end on SIGTERM")
    if code != 0:
        sys.exit(f"FAIL: screen_steps.py ended with code {code} on SIGTERM")


def main():
    seed = int(sys.argv[1]) if len(sys.argv) > 1 else random.randrange(2 ** 32)
    print(f"seed {seed}")
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "640x400x24", "-nolisten", "tcp"],
                            pass_fds=(write_end,), stderr=subprocess.DEVNULL)
    os.close(write_end)
    try:
        with os.fdopen(read_end) as f:
            display = ":" + f.readline().strip()
        if display == ":":
            sys.exit("FAIL: Xvfb did not start")
        page, screen = Page(display), Screen(display)
        with tempfile.TemporaryDirectory() as one_by_one, tempfile.TemporaryDirectory() as by_the_script:
            looks_one_by_one(page, screen, one_by_one)
            script_as_the_demo_runs_it(display, page, screen, by_the_script, random.Random(seed))
    finally:
        xvfb.terminate()
        xvfb.wait()
    print("PASS")


if __name__ == "__main__":
    main()
