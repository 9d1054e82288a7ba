"""What the X screen shows, read through libX11 itself with one request to the server per look: for the demo's
step screenshots and the end-to-end tests' looks. ImageMagick's import, used before, took a process start
and about a quarter of a second of CPU per look; the demo looked twice a second and the tests many times
while they wait, which on a two-core machine running other tests stretched every step."""
import ctypes
import struct
import zlib

_ZPIXMAP = 2
_LSB_FIRST = 0


class _XImage(ctypes.Structure):
    # The leading fields of Xlib's XImage, up to those read here.
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_char)), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


_ErrorHandler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)


def open_display(display):
    """libX11 and a connection to the X display."""
    x = ctypes.CDLL("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    connection = x.XOpenDisplay(display.encode())
    if not connection:
        raise RuntimeError(f"cannot open X display {display}")
    return x, connection


class Screen:
    """The screen of one X display. Windows are given as xdotool names them (decimal ids) or "root"; a box is
    "W x H + X + Y" inside the window, as ImageMagick's -crop takes it. A window that has gone, or a look
    that fails, reads as an empty picture."""

    def __init__(self, display):
        x, self._display = open_display(display)
        x.XGetGeometry.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong)] + \
            [ctypes.POINTER(ctypes.c_int)] * 2 + [ctypes.POINTER(ctypes.c_uint)] * 4
        x.XTranslateCoordinates.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                            ctypes.c_int, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
                                            ctypes.POINTER(ctypes.c_ulong)]
        x.XGetImage.restype = ctypes.POINTER(_XImage)
        x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x.XDestroyImage.argtypes = [ctypes.POINTER(_XImage)]
        x.XSetErrorHandler.argtypes = [_ErrorHandler]
        self._x = x
        # Xlib's own handler ends the process at the first error, and a window can close between two looks.
        self._on_error = _ErrorHandler(lambda display, event: 0)
        x.XSetErrorHandler(self._on_error)
        self._root = x.XDefaultRootWindow(self._display)

    def _geometry(self, window):
        """The window's width and height, or None when it has gone."""
        root = ctypes.c_ulong()
        x, y = ctypes.c_int(), ctypes.c_int()
        w, h, border, depth = ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint()
        if not self._x.XGetGeometry(self._display, window, root, x, y, w, h, border, depth):
            return None
        return w.value, h.value

    def bgrx(self, window="root", box=None):
        """Width, height and the pixels as 4 bytes each (blue, green, red, 0) of what the screen shows of the
        window's box, cut at the screen's edge."""
        wid = self._root if window == "root" else int(window)
        size = self._geometry(wid)
        screen = self._geometry(self._root)
        if size is None or screen is None:
            return 0, 0, bytearray()
        left, top = ctypes.c_int(), ctypes.c_int()
        child = ctypes.c_ulong()
        if not self._x.XTranslateCoordinates(self._display, wid, self._root, 0, 0, left, top, child):
            return 0, 0, bytearray()
        x0, y0, x1, y1 = left.value, top.value, left.value + size[0], top.value + size[1]
        if box:
            w, h, bx, by = (int(v) for v in box.replace("x", "+").split("+"))
            x0, y0 = x0 + bx, y0 + by
            x1, y1 = min(x1, x0 + w), min(y1, y0 + h)
        x0, y0, x1, y1 = max(x0, 0), max(y0, 0), min(x1, screen[0]), min(y1, screen[1])
        if x1 <= x0 or y1 <= y0:
            return 0, 0, bytearray()
        image = self._x.XGetImage(self._display, self._root, x0, y0, x1 - x0, y1 - y0, 0xFFFFFFFF, _ZPIXMAP)
        if not image:
            return 0, 0, bytearray()
        try:
            im = image.contents
            if im.bits_per_pixel != 32 or im.byte_order != _LSB_FIRST:
                raise RuntimeError(f"a screen of {im.bits_per_pixel} bits per pixel, byte order {im.byte_order}")
            raw = ctypes.string_at(im.data, im.bytes_per_line * im.height)
            width, height = im.width, im.height
            row = width * 4
            pixels = bytearray(raw) if im.bytes_per_line == row else bytearray(
                b"".join(raw[y * im.bytes_per_line:y * im.bytes_per_line + row] for y in range(height)))
        finally:
            self._x.XDestroyImage(image)
        pixels[3::4] = bytes(width * height)
        return width, height, pixels

    def picture(self, window="root", box=None):
        """Width, height and the RGB bytes of what the screen shows of the window (or its box)."""
        width, height, pixels = self.bgrx(window, box)
        return width, height, rgb_of(pixels)

    def colours(self, window="root", box=None):
        """How many colours the screen shows in the window (or its box)."""
        return len(set(memoryview(self.bgrx(window, box)[2]).cast("I")))

    def shows_colour(self, window, box, rgb):
        """Whether a pixel of exactly that colour is in the window's box."""
        wanted = rgb[2] | rgb[1] << 8 | rgb[0] << 16
        return wanted in memoryview(self.bgrx(window, box)[2]).cast("I")

    def save(self, path, window="root"):
        write_png(path, *self.picture(window))


def rgb_of(bgrx):
    """Pixels of 4 bytes (blue, green, red, 0) as tightly packed RGB bytes."""
    rgb = bytearray(len(bgrx) // 4 * 3)
    rgb[0::3], rgb[1::3], rgb[2::3] = bgrx[2::4], bgrx[1::4], bgrx[0::4]
    return bytes(rgb)


def write_png(path, width, height, rgb):
    """Tightly packed RGB bytes as a PNG file."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    stride = width * 3
    rows = b"".join(b"\0" + rgb[y * stride:(y + 1) * stride] for y in range(height))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(rows, 1)) + chunk(b"IEND", b""))


def read_png(path):
    """Width, height and the RGB bytes of a PNG file that write_png wrote."""
    data = open(path, "rb").read()
    width, height = struct.unpack(">II", data[16:24])
    pos, idat = 8, b""
    while pos < len(data):
        (length,), kind = struct.unpack(">I", data[pos:pos + 4]), data[pos + 4:pos + 8]
        if kind == b"IDAT":
            idat += data[pos + 8:pos + 8 + length]
        pos += 12 + length
    rows = zlib.decompress(idat)
    stride = width * 3
    return width, height, b"".join(rows[y * (stride + 1) + 1:(y + 1) * (stride + 1)] for y in range(height))
