"""The demo's screenshot of every step: whenever the screen has changed and then held still for one look, it
is saved as SHOTS/NNN.png. A change of no more than a line two pixels wide is an edit's blinking text
cursor: no step. Usage: screen_steps.py SHOTS (on $DISPLAY); ends on SIGTERM."""
import os
import signal
import sys
import time

from xscreen import Screen, rgb_of, write_png


def changed_columns(a, b, width):
    """How many columns wide the part is where the two pictures (4 bytes a pixel) differ; 0 when equal."""
    row = width * 4
    left, right = width, -1
    for y in range(len(a) // row):
        ra, rb = a[y * row:(y + 1) * row], b[y * row:(y + 1) * row]
        if ra == rb:
            continue
        x = 0
        while ra[x * 4:x * 4 + 4] == rb[x * 4:x * 4 + 4]:
            x += 1
        left = min(left, x)
        x = width - 1
        while ra[x * 4:x * 4 + 4] == rb[x * 4:x * 4 + 4]:
            x -= 1
        right = max(right, x)
        if right - left >= 2:
            break  # wider than a cursor already
    return max(0, right - left + 1)


def main():
    shots = sys.argv[1]
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    screen = Screen(os.environ["DISPLAY"])
    saved = None  # the last saved picture, or one that differs from it by the cursor at most
    before = None
    step = 0
    while True:
        width, height, now = screen.bgrx()
        if now and now == before and now != saved:
            if saved is None or len(saved) != len(now) or changed_columns(saved, now, width) > 2:
                step += 1
                path = os.path.join(shots, f"{step:03d}.png")
                write_png(path + ".new", width, height, rgb_of(now))
                os.replace(path + ".new", path)
            saved = now
        before = now
        time.sleep(0.5)


if __name__ == "__main__":
    main()
