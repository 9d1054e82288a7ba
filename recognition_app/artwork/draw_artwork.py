#!/usr/bin/env python3
"""Draws the recognition program's own artwork (BMP, 24-bit) into a resource folder:
    draw_artwork.py <folder>
bitmap130.bmp: the button strip, 1 column x 4 cells, each cell drawn as shown and stored upside down,
from the top: unused, disabled, pressed, normal; magenta corners are keyed out by the buttons.
icon128.bmp: the program icon, a face in a frame with a check mark."""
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


def strip(w, h):
    looks = [  # stored from the top: unused, disabled, pressed, normal
        ((90, 200, 190), (10, 120, 120), (20, 70, 70)),
        ((232, 236, 236), (214, 220, 220), (170, 176, 176)),
        ((10, 120, 120), (90, 200, 190), (20, 70, 70)),
        ((150, 230, 220), (30, 150, 145), (20, 70, 70)),
    ]

    def pixel(x, y):
        row, yy = divmod(y, h)
        top, bottom, border = looks[row]
        return cell(w, h, top, bottom, border, x, h - 1 - yy)

    return pixel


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
    write_bmp(folder + "/icon128.bmp", 32, 32, icon)


if __name__ == "__main__":
    main()
