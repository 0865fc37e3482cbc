# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""A program's window seen and driven from outside its process, as a person
would: on an X display (Xvfb with openbox), with real keys and clicks
(XTest), and with the texts read back from the screen by OCR (tesseract).
"""

import contextlib
import ctypes
import ctypes.util
import re
import os
import shutil
import subprocess
import unicodedata

from harness import report, runtime, table
from harness.display import XDisplay
from harness.process import DEADLINE, Failure, Skip, skip

OCR_DEADLINE = 60.0  # for one run of tesseract, on a machine that is busy
# Box texts are read at these enlargements, the first deciding a tie; a
# message box's at the others, one exact reading sufficing (a misreading
# never makes another message into the expected one).
BOX_ENLARGEMENTS = (5, 4, 3, 6)
MESSAGE_ENLARGEMENTS = (4, 5, 2, 3)


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int), ("red_mask", ctypes.c_ulong),
                ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong)]


class Image:
    """An RGB picture: width, height and rows of bytes."""

    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, rgb

    def pixel(self, x, y):
        i = 3 * (y * self.width + x)
        return tuple(self.rgb[i:i + 3])

    def crop(self, x, y, w, h):
        rows = [self.rgb[3 * ((y + r) * self.width + x):3 * ((y + r) * self.width + x + w)]
                for r in range(h)]
        return Image(w, h, b"".join(rows))

    def grey_scaled(self, factor, pad):
        """Grey levels, enlarged `factor` times by bilinear interpolation and
        padded with white: small screen text as OCR reads it best."""
        w, h = self.width, self.height
        grey = [(self.rgb[i] * 299 + self.rgb[i + 1] * 587 + self.rgb[i + 2] * 114) // 1000
                for i in range(0, 3 * w * h, 3)]
        ow, oh = w * factor, h * factor

        def taps(n, size):
            out = []
            for o in range(n):
                s = min(max((o + 0.5) / factor - 0.5, 0.0), size - 1.0)
                i = int(s)
                j = min(i + 1, size - 1)
                out.append((i, j, s - i))
            return out
        cols, rows = taps(ow, w), taps(oh, h)
        width = ow + 2 * pad
        out = bytearray(b"\xff" * (width * pad))
        for i, j, f in rows:
            a, b = grey[i * w:(i + 1) * w], grey[j * w:(j + 1) * w]
            line = [a[k] + (b[k] - a[k]) * f for k in range(w)]
            out += b"\xff" * pad
            out += bytes(int(line[c] + (line[d] - line[c]) * g + 0.5) for c, d, g in cols)
            out += b"\xff" * pad
        out += b"\xff" * (width * pad)
        return width, oh + 2 * pad, bytes(out)

    def save_ppm(self, path):
        with open(path, "wb") as f:
            f.write(b"P6\n%d %d\n255\n" % (self.width, self.height) + self.rgb)


class Display:
    """Xvfb with openbox; screenshots through Xlib, input through XTest."""

    def __init__(self, scratch, size=(1024, 768), tools=(), key_delay=30):
        self.scratch = scratch
        self.key_delay = str(key_delay)  # milliseconds between keys
        self.size = size
        self.tools = ("openbox", "xdotool", "xwininfo", "xprop", "tesseract") + tuple(tools)
        self.env = dict(os.environ)
        self.env.pop("WAYLAND_DISPLAY", None)
        # Its clients' sockets (a speech server's, say) in a runtime folder
        # of its own, never in the scratch folder (harness/runtime.py).
        self.runtime = runtime.folder("x11")
        self.env.update(HOME=os.path.join(scratch, "home"), XDG_RUNTIME_DIR=self.runtime)
        os.makedirs(self.env["HOME"], exist_ok=True)
        self.xlib = None
        self.connection = None
        self.x = None
        self.bound_keys = {}  # character: keycode, for type()

    def start(self):
        for tool in self.tools:
            if shutil.which("Xvfb") and not shutil.which(tool):
                raise Failure("%s is not installed" % tool)
        # Xvfb with openbox (harness/display.py), as the acceptance
        # suite has it.
        self.x = XDisplay(self.scratch, self.env, size=self.size, dpi=96)
        self.x.start()
        self.xlib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        self.xlib.XOpenDisplay.restype = ctypes.c_void_p
        self.xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.xlib.XDefaultRootWindow.restype = ctypes.c_ulong
        self.xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.xlib.XGetImage.restype = ctypes.POINTER(XImage)
        self.xlib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                        ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                                        ctypes.c_ulong, ctypes.c_int]
        self.xlib.XDestroyImage = None
        self.xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xlib.XFree.argtypes = [ctypes.c_void_p]
        self.xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.xlib.XDisplayKeycodes.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                               ctypes.POINTER(ctypes.c_int)]
        self.xlib.XGetKeyboardMapping.restype = ctypes.POINTER(ctypes.c_ulong)
        self.xlib.XGetKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_ubyte, ctypes.c_int,
                                                  ctypes.POINTER(ctypes.c_int)]
        self.xlib.XChangeKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                                     ctypes.POINTER(ctypes.c_ulong), ctypes.c_int]
        self.bound_keys = {}
        self.connection = self.xlib.XOpenDisplay(self.env["DISPLAY"].encode())
        if not self.connection:
            raise Failure("cannot open the display %s" % self.env["DISPLAY"])

    def log(self, name):
        """The last lines of a log of this display's processes."""
        return XDisplay.log(self, name)

    def stop(self):
        if self.connection:
            self.xlib.XCloseDisplay(self.connection)
            self.connection = None
        if self.x:
            self.x.stop()
            self.x = None
        runtime.remove(self.runtime)

    def run(self, *argv, check=True):
        done = subprocess.run(argv, env=self.env, capture_output=True, text=True, timeout=DEADLINE,
                              stdin=subprocess.DEVNULL)
        if check and done.returncode != 0:
            raise Failure("%s failed: %s" % (" ".join(argv), done.stderr.strip()))
        return done.stdout

    def screenshot(self, x=0, y=0, w=None, h=None):
        """What the screen shows in a rectangle, as the X server holds it."""
        w = self.size[0] - x if w is None else w
        h = self.size[1] - y if h is None else h
        root = self.xlib.XDefaultRootWindow(self.connection)
        pointer = self.xlib.XGetImage(self.connection, root, x, y, w, h, 0xFFFFFFFF, 2)
        if not pointer:
            raise Failure("cannot read the screen at %d,%d %dx%d" % (x, y, w, h))
        image = pointer.contents
        if image.bits_per_pixel != 32 or image.red_mask != 0xFF0000:
            raise Failure("unexpected screen format: %d bits, red mask %x"
                          % (image.bits_per_pixel, image.red_mask))
        raw = ctypes.string_at(image.data, image.bytes_per_line * h)
        rgb = bytearray(3 * w * h)
        for r in range(h):
            row = raw[r * image.bytes_per_line:r * image.bytes_per_line + 4 * w]
            rgb[3 * w * r + 0:3 * w * (r + 1):3] = row[2::4]
            rgb[3 * w * r + 1:3 * w * (r + 1):3] = row[1::4]
            rgb[3 * w * r + 2:3 * w * (r + 1):3] = row[0::4]
        self.xlib.XFree.argtypes = [ctypes.c_void_p]
        self.xlib.XFree(ctypes.cast(image.data, ctypes.c_void_p))
        self.xlib.XFree(ctypes.cast(pointer, ctypes.c_void_p))
        return Image(w, h, bytes(rgb))

    # Windows as the window manager sees them.

    def windows_titled(self, title):
        out = self.run("xdotool", "search", "--onlyvisible", "--name",
                       "^%s$" % re.escape(title), check=False)
        return [int(w) for w in out.split()]

    def geometry(self, window):
        """(x, y, width, height) of a window's inside, on the screen; None
        when it is not viewable."""
        out = self.run("xwininfo", "-id", str(window), check=False)
        if "IsViewable" not in out:
            return None
        values = {}
        for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"):
            m = re.search(r"^\s*%s:\s*(-?\d+)" % key, out, re.M)
            if not m:
                return None
            values[key] = int(m.group(1))
        return (values["Absolute upper-left X"], values["Absolute upper-left Y"],
                values["Width"], values["Height"])

    def window_pid(self, window):
        m = re.search(r"= (\d+)", self.run("xprop", "-id", str(window), "_NET_WM_PID",
                                           check=False))
        return int(m.group(1)) if m else None

    def transient_for(self, window):
        m = re.search(r"window id # (0x[0-9a-f]+)",
                      self.run("xprop", "-id", str(window), "WM_TRANSIENT_FOR", check=False))
        return int(m.group(1), 16) if m else None

    def focus(self):
        try:
            return int(self.run("xdotool", "getwindowfocus").split()[0])
        except (Failure, IndexError, ValueError):
            return None

    # Whether a click waits for the pointer to show at its place first
    # (xdotool's --sync) and a tenth of a second after it (xdotool's own
    # pause). The X server handles XTest's motion, press and release in
    # their order, so the press is at its place either way; the waits are
    # for a program that is slow to see the pointer come or the button go.
    paced_clicks = True

    def click(self, x, y):
        if not self.paced_clicks:
            self.run("xdotool", "mousemove", str(x), str(y), "click", "--delay", "1", "1")
            return
        # xdotool's --sync waits for the pointer to move: never when it is
        # there already.
        where = re.match(r"x:(-?\d+) y:(-?\d+)", self.run("xdotool", "getmouselocation"))
        if where and (int(where.group(1)), int(where.group(2))) == (x, y):
            self.run("xdotool", "click", "1")
        else:
            self.run("xdotool", "mousemove", "--sync", str(x), str(y), "click", "1")

    def key(self, *names):
        self.run("xdotool", "key", "--delay", self.key_delay, *names)

    def type(self, text):
        """Real keys for a text. A character the keyboard map lacks (any but
        ASCII: "ζ", "Ω", "١", a no-break space) xdotool would bind to a spare
        key for one press and unbind right after, and Firefox loses some of
        those (one in about seventy, 8 ms apart): it reads the key's
        keysym from a map that no longer holds it. Each such character gets
        a spare key of its own instead, bound once for the rest of the
        display's life, and that key is pressed."""
        start = 0
        for i, c in enumerate(text + "\x7f"):
            if c < "\x7f":
                continue
            if i > start:
                self.run("xdotool", "type", "--delay", self.key_delay, "--", text[start:i])
            if i < len(text):
                self.run("xdotool", "key", "--delay", self.key_delay, str(self.key_for(c)))
            start = i + 1

    def bind(self, characters):
        """Spare keys bound now to each character the keyboard map lacks, for
        the clients that start later: a client reads the whole map when it
        connects, while a key bound once it runs reaches it as a change of
        the map that a busy client may take in after the key itself, which
        it then loses."""
        for character in characters:
            if character >= "\x7f":
                self.key_for(character)

    def key_for(self, character):
        """The keycode of a spare key bound to `character` at both levels."""
        if character not in self.bound_keys:
            x = self.xlib
            low, high, width = ctypes.c_int(), ctypes.c_int(), ctypes.c_int()
            x.XDisplayKeycodes(self.connection, ctypes.byref(low), ctypes.byref(high))
            count = high.value - low.value + 1
            keysyms = x.XGetKeyboardMapping(self.connection, low.value, count, ctypes.byref(width))
            # Keys with no keysym; xdotool takes a number of two digits or
            # more for a keycode, a single digit for the digit's key.
            spare = [low.value + k for k in range(count - 1, -1, -1)
                     if low.value + k >= 10 and not any(keysyms[k * width.value:
                                                                (k + 1) * width.value])]
            x.XFree(ctypes.cast(keysyms, ctypes.c_void_p))
            if not spare:
                raise Failure("no spare key left on the display for %r (bound: %r)" % (
                    character, "".join(self.bound_keys)))
            # Latin-1's keysyms are its code points; any other character's
            # is its code point with 0x1000000.
            point = ord(character)
            keysym = point if 0xA0 <= point <= 0xFF else 0x1000000 | point
            x.XChangeKeyboardMapping(self.connection, spare[0], 2,
                                     (ctypes.c_ulong * 2)(keysym, keysym), 1)
            x.XSync(self.connection, 0)
            self.bound_keys[character] = spare[0]
        return self.bound_keys[character]

    def close(self, window):
        """The window manager's close, as the frame's close box does it."""
        self.run("wmctrl", "-i", "-c", "0x%x" % window)



def ocr(pictures, scratch, psm, characters=None):
    """The texts tesseract reads in pictures of screen text, each a pair
    (image, enlargement), in one run of tesseract."""
    if not pictures:
        return []
    paths = []
    for number, (image, factor) in enumerate(pictures):
        width, height, grey = image.grey_scaled(factor, pad=4 * factor)
        path = os.path.join(scratch, "ocr-%d.pgm" % number)
        with open(path, "wb") as f:
            f.write(b"P5\n%d %d\n255\n" % (width, height) + grey)
        paths.append(path)
    listing = os.path.join(scratch, "ocr.txt")
    with open(listing, "w") as f:
        f.write("".join(p + "\n" for p in paths))
    # Screen text at 96 dpi, enlarged: the dictionaries are of no help with
    # numbers and Italian words.
    argv = ["tesseract", listing, "stdout", "--psm", str(psm), "--dpi", "300",
            "-c", "load_system_dawg=0", "-c", "load_freq_dawg=0"]
    if characters:
        argv += ["-c", "tessedit_char_whitelist=" + characters]
    done = subprocess.run(argv, capture_output=True, text=True, timeout=OCR_DEADLINE,
                          stdin=subprocess.DEVNULL)
    if done.returncode != 0:
        raise Failure("tesseract failed: %s; the pictures (width x height, enlargement): %s" % (
            done.stderr.strip(), ", ".join("%d x %d x%d" % (image.width, image.height, factor)
                                           for image, factor in pictures)))
    pages = [page.strip() for page in done.stdout.split("\f")]
    pages += [""] * (len(paths) - len(pages))
    return pages[:len(paths)]


def inked(image, level=128):
    """Whether a picture holds any dark pixel (text on a light face)."""
    return any(v < level for v in image.rgb)


def plain(text):
    """A text with its accents dropped and its blanks made single."""
    text = unicodedata.normalize("NFD", text)
    text = "".join(c for c in text if not unicodedata.combining(c))
    return " ".join(text.split())


# -- the report ------------------------------------------------------------------


def typed_characters():
    """Every character that the shared cases type (tests/cases/window_cases.json)."""
    return sorted(set("".join(text for case in table.cases() for text in case["inputs"].values())))


@contextlib.contextmanager
def started(scratch, node=None, **options):
    """The one start and end of a Display: started in `scratch` with
    `options` (size, tools, key_delay), skipped (failed in CI) where Xvfb
    cannot start, a screenshot in the report of a failing test under `node`
    while it runs (harness/report.py; by default the test running now),
    stopped at the end whatever happens. The characters of the shared
    cases that the keyboard map lacks are bound to keys before any client
    starts."""
    display = Display(scratch, **options)
    shots = []

    def screenshot():
        if not display.connection:
            return ""
        shots.append(None)
        path = os.path.join(scratch, "failure-%d.ppm" % len(shots))
        display.screenshot().save_ppm(path)
        return "the screen at the failure: " + path

    try:
        try:
            display.start()
        except Skip as e:
            skip(str(e))
        display.bind(typed_characters())
        end = report.on_failure(node, "screen", screenshot)
        try:
            yield display
        finally:
            end()
    finally:
        display.stop()
