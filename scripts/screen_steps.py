"""The demo's screenshot of every step: whenever the screen has changed and then held still for one look, it
is saved as SHOTS/NNN.png. A change of no more than a line two pixels wide is an edit's blinking text
cursor: it neither makes a step nor keeps the screen from holding still, so a page with a blinking cursor
is saved at its second look. A screen of one colour, with no window on it (before the first), is no step.
Usage: screen_steps.py SHOTS (on $DISPLAY); ends on SIGTERM."""
import os
import signal
import sys
import time

from xscreen import Screen, rgb_of, write_png

LOOK_EVERY = 0.5  # seconds


def changed_columns(a, b, width, depth=4):
    """How many columns wide the part is where the two pictures (depth bytes a pixel) differ; 0 when equal."""
    row = width * depth
    left, right = width, -1
    for y in range(len(a) // row):
        ra, rb = a[y * row:(y + 1) * row], b[y * row:(y + 1) * row]
        if ra == rb:
            continue
        x = 0
        while ra[x * depth:(x + 1) * depth] == rb[x * depth:(x + 1) * depth]:
            x += 1
        left = min(left, x)
        x = width - 1
        while ra[x * depth:(x + 1) * depth] == rb[x * depth:(x + 1) * depth]:
            x -= 1
        right = max(right, x)
        if right - left >= 2:
            break  # wider than a cursor already
    return max(0, right - left + 1)


def empty(picture, depth=4):
    """Whether the picture (depth bytes a pixel) is of one colour: a screen with nothing on it."""
    return picture == picture[:depth] * (len(picture) // depth)


def same_but_cursor(a, b, width, depth=4):
    """Whether the two pictures of one screen (depth bytes a pixel) differ by a blinking cursor at most."""
    return a is not None and len(a) == len(b) and changed_columns(a, b, width, depth) <= 2


class Steps:
    """The steps seen in a series of looks at the screen, each saved as the next NNN.png of the folder."""

    def __init__(self, shots):
        self.shots = shots
        self.before = None  # the last look
        self.saved = None  # the last saved picture, or one that differs from it by the cursor at most
        self.count = 0

    def look(self, width, height, now):
        """Takes in one look at the screen; returns the path it was saved to when it is a step, else None.
        The cursor may blink between any two looks: a comparison of exact pictures would wait for two looks
        in the same phase of its blinking, which may take many seconds or never come."""
        before, self.before = self.before, now
        if not now or empty(now) or not same_but_cursor(before, now, width):
            return None
        if same_but_cursor(self.saved, now, width):
            self.saved = now
            return None
        self.saved = now
        self.count += 1
        path = os.path.join(self.shots, f"{self.count:03d}.png")
        write_png(path + ".new", width, height, rgb_of(now))
        os.replace(path + ".new", path)
        return path


def main():
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    screen = Screen(os.environ["DISPLAY"])
    steps = Steps(sys.argv[1])
    while True:
        steps.look(*screen.bgrx())
        time.sleep(LOOK_EVERY)


if __name__ == "__main__":
    main()
