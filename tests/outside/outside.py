# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""Quorvel's window seen and driven from outside its process, as a person
would: on an X display (Xvfb with openbox), with real keys and clicks
(XTest), and with the texts read back from the screen by OCR (tesseract).

The window's controls are found by their boxes in the window's own control
table, from the window's top-left corner on the screen. The table, the
bindings and the core's messages are read from the build's form.json
(make_form_json, from form/), which the environment's QUORVEL_FORM names
(CMake sets it for each test); the worked example and the other cases from
tests/cases/window_cases.json.
The runs of the Windows program under wine and of the web page in the
browsers share this view and its scenarios: the worked example, the
refusals, the Tab cycle.
"""

import collections
import ctypes
import ctypes.util
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time
import unicodedata

HERE = os.path.dirname(os.path.realpath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE, "tests", "display"))
import xdisplay  # noqa: E402
WINDOW_CASES = os.path.join(SOURCE, "tests", "cases", "window_cases.json")
FORM_JSON = os.environ.get("QUORVEL_FORM", "")


def _load_form():
    """The build's form.json, read once at import."""
    if not FORM_JSON:
        raise SystemExit("QUORVEL_FORM is not set: it names the build's form.json")
    try:
        with open(FORM_JSON, encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError) as e:
        raise SystemExit("QUORVEL_FORM: cannot read %s: %s" % (FORM_JSON, e))


FORM = _load_form()

DEADLINE = 20.0  # seconds for any one outcome
OCR_DEADLINE = 60.0  # for one run of tesseract, on a machine that is busy
READY = xdisplay.READY  # for Xvfb and the window manager to come up on a loaded machine
TWIPS_PER_PIXEL = FORM["twipsPerPixel"]
# The client area in pixels at 96 dpi.
CLIENT_AREA = tuple(v // TWIPS_PER_PIXEL for v in FORM["clientArea"][2:])
WINDOW_RED = tuple(FORM["windowRed"])
# The input fields' texts at start, from the table.
START_TEXTS = {c["name"]: c["caption"] for c in FORM["controls"] if c["kind"] == "Field"}
# The worked example of the shared cases: zeta and RA keep their start
# values. Under Italian number settings every result carries the decimal
# comma.
WORKED_EXAMPLE = "worked example, 0 dB"
# The refusals of an empty field, as the calculation checks ft before A.
EMPTY_GAIN = FORM["messages"]["calculate"]["Text3"]["empty"]
EMPTY_CUTOFF = FORM["messages"]["calculate"]["Text2"]["empty"]

RESULT_CHARACTERS = "0123456789,.E+-"
# Box texts are read at these enlargements, the first deciding a tie; the
# message box's at the others, one exact reading sufficing (a misreading
# never makes another message into the expected one).
BOX_ENLARGEMENTS = (5, 4, 3, 6)
MESSAGE_ENLARGEMENTS = (4, 5, 2, 3)


def with_separator(results, separator):
    """The results as written with another decimal separator."""
    return {name: text.replace(",", separator) for name, text in results.items()}


def _worked_example():
    """The worked example's typed texts (those that differ from the start
    texts) and its results under Italian number settings."""
    with open(WINDOW_CASES, encoding="utf-8") as f:
        cases = {case["name"]: case for case in json.load(f)["cases"]}
    if WORKED_EXAMPLE not in cases:
        raise SystemExit("%s has no case %r" % (WINDOW_CASES, WORKED_EXAMPLE))
    case = cases[WORKED_EXAMPLE]
    typed = {n: t for n, t in case["inputs"].items() if START_TEXTS.get(n) != t}
    return typed, {n: t.replace(".", ",") for n, t in case["results"].items()}


INPUTS, RESULTS = _worked_example()


# Failure: the program did not do what a person would expect. Skip: Xvfb
# cannot start here.
Failure, Skip = xdisplay.Failure, xdisplay.Skip


class Timeout(Failure):
    """An outcome did not come within its deadline."""


class Terminated(Exception):
    """The test itself was told to end."""


def run_to_end(run, name):
    """Runs a scripted run, run.main(), then run.stop() whatever its end, and
    prints the verdict; SIGTERM and SIGHUP end it as a failure, with every
    process it started ended. Returns the exit status: 0 passed, 1 failed,
    77 skipped."""
    def terminated(number, frame):
        raise Terminated("ended by signal %d" % number)
    signal.signal(signal.SIGTERM, terminated)
    signal.signal(signal.SIGHUP, terminated)
    try:
        run.main()
        status = 0
    except Skip as e:
        print("SKIP: %s" % e)
        status = 77
    except (Failure, Terminated) as e:
        print("FAIL: %s" % e)
        status = 1
    except subprocess.TimeoutExpired as e:
        print("FAIL: %s did not end within %s s" % (" ".join(map(str, e.cmd)), e.timeout))
        status = 1
    finally:
        try:
            run.stop()
        except Exception as e:  # never leave a process behind for a report's sake
            print("FAIL: cleaning up: %s" % e)
            status = 1
    if status == 0:
        print("%s: passed" % name)
    return status


def wait_until(what, predicate, timeout=DEADLINE, interval=0.05):
    """Polls predicate until it returns something true, and returns that;
    raises Failure at the deadline, with the last value seen."""
    end = time.monotonic() + timeout
    value = None
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > end:
            raise Timeout("timed out after %.0f s waiting for %s" % (timeout, what))
        time.sleep(interval)


# -- the control table --------------------------------------------------------

Control = collections.namedtuple("Control", (
    "name kind caption box points bold fill border align tab reach buddy "
    "accessible_name accessible_description"))


def controls():
    """Every row of the window's own control table, in its order, as
    Control tuples: box in twips (left, top, width, height), caption and
    names as texts, tab -1 for a control that never takes focus, reach in
    twips (0: none)."""
    return [Control(
        name=c["name"], kind=c["kind"], caption=c["caption"], box=tuple(c["box"]),
        points=float(c["points"]), bold=c["bold"], fill=c["fill"], border=c["border"],
        align=c["align"], tab=c["tab"], reach=c["reach"], buddy=c["buddy"],
        accessible_name=c["accessibleName"],
        accessible_description=c["accessibleDescription"]) for c in FORM["controls"]]


def announcement(button, results):
    """What a screen reader is told after the button's design action wrote
    results (control name: text): the button's announcement in form.json
    (form/announcement.h), each "{name}" filled in with its text."""
    patterns = {b["name"]: b.get("announcement") for b in FORM["buttons"]}
    if not patterns.get(button):
        raise Failure("%s: %s has no announcement" % (FORM_JSON, button))
    missing = [n for n in re.findall(r"\{([^{}]*)\}", patterns[button]) if n not in results]
    if missing:
        raise Failure("%s announces %s, of which no text is given" % (button, missing))
    return re.sub(r"\{([^{}]*)\}", lambda m: results[m.group(1)], patterns[button])


def announcement_parts(button, results):
    """The announcement's parts, one a result, as a screen reader may speak
    them one by one."""
    return announcement(button, results).split(FORM["announcementSeparator"])


def control_table():
    """Each control's box in pixels, (left, top, width, height) in the client
    area, and the controls in their tab order, read from the window's own
    control table."""
    rows = controls()
    boxes = {c.name: tuple(v // TWIPS_PER_PIXEL for v in c.box) for c in rows}
    tabs = {c.tab: c.name for c in rows if c.tab >= 0}
    for name in list(START_TEXTS) + list(RESULTS) + ["Command1"]:
        if name not in boxes:
            raise Failure("%s is not in %s" % (name, FORM_JSON))
    if len(boxes) != 40 or sorted(tabs) != list(range(len(tabs))):
        raise Failure("%s: read %d controls and the tab positions %s" % (
            FORM_JSON, len(boxes), sorted(tabs)))
    return boxes, [tabs[i] for i in sorted(tabs)]


def window_cases():
    """The shared table of designs and refusals (tests/cases/window_cases.json):
    each case a dict with its name, the five input texts, the buttons pressed
    first ("first", if any), the button pressed, and either the result
    fields' texts (with '.' for the decimal separator) or the message; or,
    for "Azzera", the fields it empties ("empties") and those it keeps
    ("keeps")."""
    with open(WINDOW_CASES, encoding="utf-8") as f:
        cases = json.load(f)["cases"]
    names = {c.name for c in controls()}
    for case in cases:
        where = "%s, case %r" % (WINDOW_CASES, case.get("name"))
        if [key in case for key in ("results", "message", "empties")].count(True) != 1:
            raise Failure("%s: has not one of results, a message and the fields emptied"
                          % where)
        unknown = [n for n in list(case["inputs"]) + list(case.get("results", {}))
                   + case.get("first", []) + case.get("empties", []) + case.get("keeps", [])
                   + [case["press"]] if n not in names]
        if unknown:
            raise Failure("%s: names no control of the table: %s" % (where, unknown))
    return cases


# -- the X display, seen from outside the program -----------------------------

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
        self.env.update(HOME=os.path.join(scratch, "home"), XDG_RUNTIME_DIR=scratch)
        os.makedirs(self.env["HOME"], exist_ok=True)
        self.xlib = None
        self.connection = None
        self.x = None
        self.bound_keys = {}  # character: keycode, for type()

    def start(self):
        for tool in self.tools:
            if shutil.which("Xvfb") and not shutil.which(tool):
                raise Failure("%s is not installed" % tool)
        # Xvfb with openbox (tests/display/xdisplay.py), as the acceptance
        # suite has it.
        self.x = xdisplay.XDisplay(self.scratch, self.env, size=self.size, dpi=96)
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
        return xdisplay.XDisplay.log(self, name)

    def stop(self):
        if self.connection:
            self.xlib.XCloseDisplay(self.connection)
            self.connection = None
        if self.x:
            self.x.stop()
            self.x = None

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


def processes_with(name, value):
    """The pids of every process but this one whose environment holds
    name=value."""
    mark = ("\0%s=%s\0" % (name, value)).encode()
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            with open("/proc/%s/environ" % entry, "rb") as f:
                if mark in b"\0" + f.read() + b"\0":
                    pids.append(int(entry))
        except OSError:
            continue
    return pids


die_with_test = xdisplay.die_with_test


def end_processes(processes):
    """Ends processes this test started (each in its own group), the
    gentle way first."""
    processes = [p for p in processes if p.poll() is None]
    for p in processes:
        try:
            os.killpg(p.pid, signal.SIGTERM) if getattr(p, "own_group", False) else p.terminate()
        except ProcessLookupError:
            pass
    for p in processes:
        try:
            p.wait(timeout=5)
        except subprocess.TimeoutExpired:
            try:
                os.killpg(p.pid, signal.SIGKILL) if getattr(p, "own_group", False) else p.kill()
            except ProcessLookupError:
                pass
            p.wait()


# -- OCR -----------------------------------------------------------------------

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

class Report:
    """The checks passed so far, each printed as it passes, and a
    screenshot of each step when a folder is given for them."""

    def __init__(self, display, shots=None):
        self.display = display
        self.shots = shots
        self.checks = 0
        self.shot_number = 0

    def ok(self, text):
        self.checks += 1
        print("ok: " + text, flush=True)

    def shot(self, label):
        if self.shots and self.display.connection:
            os.makedirs(self.shots, exist_ok=True)
            self.shot_number += 1
            path = os.path.join(self.shots, "%02d-%s.ppm" % (self.shot_number, label))
            self.display.screenshot().save_ppm(path)


# -- the window ----------------------------------------------------------------

class Window:
    """The program's window on the display, its client area's top-left
    corner at `origin` on the screen, driven and read from outside."""

    # The pixels of a box's edge that its text is read without: its border,
    # and whatever marks the focus there.
    inset = 2

    def __init__(self, display, report, scratch, origin, expected=RESULTS):
        self.display = display
        self.report = report
        self.scratch = scratch
        self.origin = origin
        self.expected = dict(expected)
        self.boxes, self.tab_order = control_table()
        self.typed = dict(START_TEXTS)
        self.readings = {}

    def client_point(self, name):
        """The middle of a control, on the screen."""
        left, top, width, height = self.boxes[name]
        return self.origin[0] + left + width // 2, self.origin[1] + top + height // 2

    def click(self, name):
        """A real click in the middle of a control."""
        self.display.click(*self.client_point(name))

    def picture(self):
        return self.display.screenshot(self.origin[0], self.origin[1], *CLIENT_AREA)

    def read_boxes(self, names):
        """The text in each named field or result box, read by OCR of its
        inside (within the border) at several enlargements; a box shows the
        text that most readings agree on, and a box without ink or without
        any reading is empty."""
        window = self.picture()
        insides = {}
        d = self.inset
        for name in names:
            left, top, width, height = self.boxes[name]
            insides[name] = window.crop(left + d, top + d, width - 2 * d, height - 2 * d)
        inked_names = [n for n in names if inked(insides[n])]
        readings = ocr([(insides[n], f) for n in inked_names for f in BOX_ENLARGEMENTS],
                       self.scratch, psm=7, characters=RESULT_CHARACTERS)
        texts = {name: "" for name in names}
        self.readings = {}
        for i, name in enumerate(inked_names):
            mine = readings[i * len(BOX_ENLARGEMENTS):(i + 1) * len(BOX_ENLARGEMENTS)]
            # An empty reading of an inked box reads nothing: a caret alone,
            # or a text too small at that enlargement.
            texts[name] = collections.Counter([t for t in mine if t] or [""]).most_common(1)[0][0]
            self.readings[name] = mine
        return texts

    def expect_boxes(self, what, wanted):
        """Waits until every named box shows its text; fails with what was
        read otherwise."""
        seen = {}

        def match():
            seen.update(self.read_boxes(wanted))
            return seen == wanted
        try:
            wait_until(what, match, interval=0.2)
        except Timeout:
            self.report.shot("failure")
            raise Failure("%s: read %s (each reading: %s); expected %s" % (
                what, seen, self.readings, wanted))
        self.report.ok("%s: %s" % (what, ", ".join("%s %r" % (n, t) for n, t in wanted.items())))

    def type_into(self, name, text):
        """A real click into the field, then real keys: select all, erase,
        type. The keys wait, a short while at most, until the field shows
        that it took the focus (unless it had it): as a person looks before
        typing, and WebKitGTK may drop keys that come before. Then, as a
        person looks before moving on, it waits until the field shows the
        text: WebKit sends mouse and key events to the page in queues of
        their own, so on a busy machine the next click could reach the page
        before keys still queued, which then went into the next field. A
        field that never shows the text is left to the reading that follows
        to report."""
        left, top, width, height = self.boxes[name]
        before = self.picture().crop(left, top, width, height).rgb
        self.click(name)
        try:
            wait_until("the focus in %s" % name, lambda: self.picture().crop(
                left, top, width, height).rgb != before, timeout=2, interval=0.05)
        except Timeout:
            pass
        self.display.key("ctrl+a", "BackSpace")
        if text:
            self.display.type(text)
        try:
            wait_until("%s to show %r" % (name, text),
                       lambda: self.read_boxes([name])[name] == text, interval=0.1)
        except Timeout:
            pass

    # The scenarios.

    def expect_start(self):
        self.expect_boxes("the start texts", dict(START_TEXTS, **{n: "" for n in RESULTS}))

    def calculate(self):
        """The worked example typed with real keys, then a real click on
        Calcola: C1, C2 and RB as expected."""
        for name, text in INPUTS.items():
            self.type_into(name, text)
        typed = dict(START_TEXTS, **INPUTS)
        self.expect_boxes("the worked example typed with real keys", typed)
        self.click("Command1")
        self.report.shot("calculated")
        self.expect_boxes("after a real click on Calcola, C1, C2 and RB read by OCR",
                          self.expected)
        self.typed = typed

    def refusal(self, key, message, fields, box):
        """Calcola on the fields given, which a check refuses: the message
        box shows the message and one OK, `key` closes it, and no field or
        result changes. `box` finds, reads and watches the message box where
        the platform puts it: arm() before the click, wait_shown(), read()
        giving the readings of the message and the buttons' captions,
        gone(), and describe(); where the platform can tell more than the
        screen shows, check(message) once the box reads right, and closed()
        once it is gone, fail on what they find; before_key() waits for
        the state the key needs, after_key(key) for the key's effect where
        the platform holds it (and may send it once more when it shows that
        the key never came), and why_open() when the box stays on the screen
        says where the key went and what was drawn."""
        for name, text in fields.items():
            self.type_into(name, text)
        before = dict(self.typed, **fields)
        self.expect_boxes("the fields before the refused calculation", before)
        box.arm()
        self.click("Command1")
        box.wait_shown()
        self.report.shot("refusal")
        seen = {}

        def reads_message():
            seen.clear()
            seen.update(box.read())
            return (seen["buttons"] == ["OK"]
                    and plain(message) in [plain(t) for t in seen["message"]])
        try:
            wait_until("the message and one OK in the box", reads_message, interval=0.2)
        except Timeout:
            self.report.shot("failure")
            raise Failure("the message box reads %r (each reading), with the buttons %r; "
                          "expected %r and one OK" % (seen.get("message"),
                                                      seen.get("buttons"), message))
        self.report.ok("%s reads %r, with one button, OK" % (box.describe(), message))
        if getattr(box, "check", None):
            box.check(message)
        if getattr(box, "before_key", None):
            box.before_key()
        self.display.key(key)
        if getattr(box, "after_key", None):
            box.after_key(key)
        try:
            wait_until("%s to close the message box" % key, box.gone)
        except Timeout as e:
            # Where the key went, where the platform can tell: a report of
            # what was seen, never a second try.
            if getattr(box, "why_open", None):
                raise Timeout("%s; %s" % (e, box.why_open())) from e
            raise
        self.report.ok("%s closed the message box" % key)
        if getattr(box, "closed", None):
            box.closed()
        self.expect_boxes("the fields and the results after the refusal, unchanged",
                          dict(before, **self.expected))
        self.typed = before

    def changed_controls(self, before, after):
        """The focusable controls whose boxes differ between two pictures of
        the window."""
        changed = []
        for name in self.tab_order:
            left, top, width, height = self.boxes[name]
            if before.crop(left, top, width, height).rgb != after.crop(left, top, width,
                                                                        height).rgb:
                changed.append(name)
        return set(changed)

    def tab_cycle(self):
        """Tab from the initial focus moves through the nine stops of the tab
        order and back to the first; Shift+Tab goes back one. Seen from
        outside: at each step the boxes that change are exactly those of the
        control that loses the focus and of the one that takes it (its
        focus frame, a field's selection and caret). Qt draws no focus frame
        before the first key that moves the focus, so the first Tab changes
        only the control that takes it."""
        order = self.tab_order
        steps = [("Tab", order[i], order[(i + 1) % len(order)]) for i in range(len(order))]
        steps.append(("shift+Tab", order[0], order[-1]))
        for step, (key, old, new) in enumerate(steps):
            expected = [{old, new}] + ([{new}] if step == 0 else [])
            before = self.picture()
            self.display.key(key)
            seen = set()

            def moved():
                seen.clear()
                seen.update(self.changed_controls(before, self.picture()))
                return seen in expected
            try:
                wait_until("%s from %s to %s" % (key, old, new), moved, interval=0.1)
            except Timeout:
                self.report.shot("failure")
                raise Failure("%s from %s: the controls that changed are %s; expected %s and %s"
                              % (key, old, sorted(seen), old, new))
            # The frames settle (a caret blinks only in the focused field).
            time.sleep(0.1)
        self.report.ok("the initial focus on %s, Tab through the %d stops %s and back, "
                       "Shift+Tab back to %s" % (order[0], len(order), " ".join(order),
                                                 order[-1]))
