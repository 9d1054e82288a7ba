#!/usr/bin/env python3
"""Draws the recognition program's own artwork (BMP, 24-bit) into a resource folder:
    draw_artwork.py <folder>
bitmap130.bmp: the button strip, 1 column x 4 cells, each cell drawn as shown and stored upside down,
from the top: unused, disabled, pressed, normal; magenta corners are keyed out by the buttons.
icon128.bmp: the program icon, a face in a frame with a check mark.
The measurement dialogs' strips, laid out the same way with one column per state of a two-state button:
bitmap174.bmp settings (gear), bitmap179.bmp the tab (column 1 selected), bitmap182.bmp image on/off,
bitmap186.bmp the stop button of individual recognition (a door), bitmap187.bmp start/stop of a run."""
import math
import struct
import sys

KEY = (255, 0, 255)


def write_bmp(path, width, height, pixel):
    row_bytes = (width * 3 + 3) // 4 * 4
    data = bytearray()
    for y in range(height - 1, -1, -1):  # bottom-up rows
        row = bytearray()
        for x in range(width):
            r, g, b = pixel(x, y)
            row += bytes((b, g, r))
        data += row + bytes(row_bytes - len(row))
    header = b"BM" + struct.pack("<IHHI", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + data)


def mix(a, b, t):
    return tuple(round(x + (y - x) * t) for x, y in zip(a, b))


def cell(w, h, top, bottom, border, x, y):
    """A rounded button face; the corners outside the rounding are the key colour."""
    radius = 5
    cx = min(max(x, radius), w - 1 - radius)
    cy = min(max(y, radius), h - 1 - radius)
    d = math.hypot(x - cx, y - cy)
    if d > radius:
        return KEY
    if d > radius - 1 or x in (0, w - 1) or y in (0, h - 1):
        return border
    return mix(top, bottom, y / (h - 1))


TEAL = [  # stored from the top: unused, disabled, pressed, normal
    ((90, 200, 190), (10, 120, 120), (20, 70, 70)),
    ((232, 236, 236), (214, 220, 220), (170, 176, 176)),
    ((10, 120, 120), (90, 200, 190), (20, 70, 70)),
    ((150, 230, 220), (30, 150, 145), (20, 70, 70)),
]
GREY = [
    ((200, 200, 200), (150, 150, 150), (90, 90, 90)),
    ((232, 236, 236), (214, 220, 220), (170, 176, 176)),
    ((150, 150, 150), (200, 200, 200), (90, 90, 90)),
    ((240, 240, 240), (190, 190, 190), (90, 90, 90)),
]
RED = [
    ((250, 170, 140), (200, 70, 50), (110, 30, 20)),
    ((232, 236, 236), (214, 220, 220), (170, 176, 176)),
    ((200, 70, 50), (250, 170, 140), (110, 30, 20)),
    ((255, 190, 160), (215, 80, 55), (110, 30, 20)),
]


def strip(w, h, columns=(TEAL,), glyph=None):
    """Cells of w x h, a column per look; glyph(x, y, column) paints over a cell or gives None."""

    def pixel(x, y):
        column, xx = divmod(x, w)
        row, yy = divmod(y, h)
        top, bottom, border = columns[column][row]
        colour = cell(w, h, top, bottom, border, xx, h - 1 - yy)
        mark = glyph(xx, h - 1 - yy, column) if glyph and colour != KEY else None
        return mark if mark else colour

    return pixel


WHITE = (250, 250, 250)


def gear(x, y, _):
    d = math.hypot(x - 19.5, y - 19.5)
    teeth = abs(math.cos(4 * math.atan2(y - 19.5, x - 19.5))) > 0.7
    return WHITE if 5 <= d <= 10 or (10 < d <= 13 and teeth) else None


def door(x, y, _):
    if 14 <= x <= 30 and 8 <= y <= 31 and (x in (14, 30) or y in (8, 31)):
        return WHITE
    if abs(y - 20) <= 1 and 22 <= x <= 40 or (x >= 34 and abs(abs(y - 20) - (40 - x)) <= 1 and x <= 40):
        return WHITE
    return None


def picture(x, y, column):
    if not (14 <= x <= 33 and 5 <= y <= 18):
        return None
    if x in (14, 33) or y in (5, 18):
        return WHITE if column else (90, 90, 90)
    if column and y >= 13 and abs(x - 22) <= y - 12:
        return (40, 110, 60)
    return None


def icon(x, y):
    s = 32
    if x in (0, s - 1) or y in (0, s - 1):
        return (20, 70, 70)
    base = mix((150, 230, 220), (30, 150, 145), y / (s - 1))
    if math.hypot(x - 14, y - 14) <= 9:  # the face
        if math.hypot(x - 11, y - 12) <= 1.2 or math.hypot(x - 17, y - 12) <= 1.2:
            return (20, 70, 70)
        if 16 <= y <= 18 and 10 <= x <= 18 and abs((y - 16) - (1 - abs(x - 14) / 4)) < 1:
            return (20, 70, 70)
        return (255, 236, 210)
    for t in range(0, 21):  # the check mark
        px, py = (19 + t * 0.25, 23 + t * 0.2) if t <= 10 else (21.5 + (t - 10) * 0.6, 25 - (t - 10) * 1.0)
        if math.hypot(x - px, y - py) <= 1.3:
            return (250, 250, 250)
    return base


def main():
    folder = sys.argv[1]
    write_bmp(folder + "/bitmap130.bmp", 120, 24 * 4, strip(120, 24))
    write_bmp(folder + "/bitmap174.bmp", 40, 40 * 4, strip(40, 40, glyph=gear))
    write_bmp(folder + "/bitmap179.bmp", 120 * 2, 24 * 4, strip(120, 24, (GREY, TEAL)))
    write_bmp(folder + "/bitmap182.bmp", 48 * 2, 24 * 4, strip(48, 24, (GREY, TEAL), picture))
    write_bmp(folder + "/bitmap186.bmp", 48, 40 * 4, strip(48, 40, glyph=door))
    write_bmp(folder + "/bitmap187.bmp", 136 * 2, 40 * 4, strip(136, 40, (TEAL, RED)))
    write_bmp(folder + "/icon128.bmp", 32, 32, icon)


if __name__ == "__main__":
    main()
