"""The live clips as the simulated camera sends them, decoded by ffmpeg: the pictures a live view may show.
The camera streams one of its clips at a time, a smaller one when the receiver asks for less on a busy
machine. Pictures are compared on a grid of samples (every STEP-th pixel of every STEP-th row), which is
plenty to tell the frames apart and quick in plain Python."""
import re
import subprocess

STEP = 16


def samples(rgb, stride, width, height):
    """The grid's R, G, B values over the top left width x height of a picture given as tightly packed RGB
    bytes, stride pixels a row."""
    out = bytearray()
    for y in range(0, height, STEP):
        row = rgb[y * stride * 3:(y * stride + width) * 3]
        pixels = bytearray(len(row[0::3 * STEP]) * 3)
        for channel in range(3):
            pixels[channel::3] = row[channel::3 * STEP]
        out += pixels
    return bytes(out)


def difference(a, b):
    """Mean absolute difference of two sample grids, per value (0 to 255)."""
    return sum(abs(x - y) for x, y in zip(a, b)) / max(1, len(a))


def fitted(clip_width, clip_height, width, height):
    """Where a view of width x height draws a picture of the clip's size: as large as fits, centred, with
    black margins; (drawn width, drawn height, left, top)."""
    scale = height / clip_height if clip_height > clip_width else width / clip_width
    drawn_width, drawn_height = int(clip_width * scale), int(clip_height * scale)
    if drawn_width > width or drawn_height > height:
        scale = width / clip_width if clip_height > clip_width else height / clip_height
        drawn_width, drawn_height = int(clip_width * scale), int(clip_height * scale)
    return drawn_width, drawn_height, width // 2 - drawn_width // 2, height // 2 - drawn_height // 2


class ClipFrames:
    def __init__(self, paths, size, shown):
        """The frames of the clips (files named clip_<width>x<height>.h264) as a view of size (width, height)
        draws them, sampled over the top left part shown (width, height) of it, as much as the screen shows of
        the view; each named by its clip and number."""
        (width, height), (shown_width, shown_height) = size, shown
        self.names, self.frames = [], []
        for path in paths:
            clip_width, clip_height = map(int, re.search(r"clip_(\d+)x(\d+)", path).groups())
            w, h, left, top = fitted(clip_width, clip_height, width, height)
            rgb = subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-i", path, "-vf",
                                  f"scale={w}:{h}:flags=neighbor,pad={width}:{height}:{left}:{top}:black", "-f",
                                  "rawvideo", "-pix_fmt", "rgb24", "-"], capture_output=True, check=True).stdout
            frame = width * height * 3
            for n, i in enumerate(range(0, len(rgb) - frame + 1, frame)):
                self.names.append(f"{clip_width}x{clip_height} clip's frame {n}")
                self.frames.append(samples(rgb[i:i + frame], width, shown_width, shown_height))

    def nearest(self, picture):
        """The index of the frame nearest to the picture's samples, and their difference."""
        scores = [difference(picture, frame) for frame in self.frames]
        best = min(range(len(scores)), key=scores.__getitem__)
        return best, scores[best]

    def moving(self, i, j, threshold=48):
        """The sample positions (values) where frames i and j differ clearly: where the picture moves."""
        return [k for k, (x, y) in enumerate(zip(self.frames[i], self.frames[j])) if abs(x - y) > threshold]
