#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""The Windows program in a real run under wine, on Xvfb with openbox as the
window manager, at 96 dpi and with Italian regional settings, driven and read
from outside the process as a person would:

- the program starts and its window "Quorvel" appears with a 629 x 458
  client area; the time from the launch to the mapped window is printed,
  from cold (the prefix made, no wine process running);
- the worked example (ft 1000 Hz, A 0 dB, R 10000 ohm with the start values
  of zeta and RA) is typed with real keys (XTest) and "Calcola" is clicked
  with a real click; C1, C2 and RB are read from a screenshot of each result
  box by OCR and must be the exact texts, with the Italian decimal comma;
- a refused calculation shows the box "Quorvel" with the refusal's message
  and one OK button; Enter closes it, and Esc closes the next one; the
  fields and the earlier results stay as they were;
- a second instance, started while the first runs, shows its window (the
  launch time with wine's services already running) and ends with status 0
  when the window manager closes it; so does the first;
- every wine process of the prefix ends on its own within a bounded wait.

Usage:
  window_run.py EXE WINEPREFIX           the whole run
  window_run.py --launch-only [--title TITLE] EXE WINEPREFIX
                                         only the launch times and the close
                                         from the frame, for any program
                                         whose window has the title TITLE
Options:
  --shots DIR              keep a screenshot of each step in DIR (PPM)
  --expect NAME=TEXT       expect TEXT in the result field NAME (Label13,
                           Label19, Label22) instead of the worked example's
  --program-locale LOCALE  run the program under LOCALE (say C.UTF-8) while
                           still expecting the Italian texts
The last two show that the checks fail on a wrong result.

WINEPREFIX is a wine prefix of this test's own, made on first use (through
wine.sh beside this file). Exit status: 0 passed, 1 failed, 77 when Xvfb
cannot start here.
"""

import argparse
import collections
import ctypes
import ctypes.util
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unicodedata

HERE = os.path.dirname(os.path.realpath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
WINE_SH = os.path.join(HERE, "wine.sh")
CONTROL_TABLE = os.path.join(SOURCE, "ui", "control_table.h")

DEADLINE = 20.0  # seconds for any one outcome under wine
LAUNCH_DEADLINE = 90.0  # the first start also starts wine's services
IDLE_DEADLINE = 30.0  # for wine's processes to end once the program has
READY = 60.0  # for Xvfb and the window manager to come up on a loaded machine
TWIPS_PER_PIXEL = 15
CLIENT_AREA = (629, 458)  # 9435 x 6870 twips at 96 dpi
WINDOW_RED = (192, 0, 0)
LOCALE = "it_IT.UTF-8"

# The worked example: zeta and RA keep their start values. Under Italian
# regional settings every result carries the decimal comma.
INPUTS = {"Text2": "1000", "Text3": "0", "Text4": "10000"}
START_TEXTS = {"Text1": "0.707106781", "Text2": "", "Text3": "", "Text4": "", "Text5": "10000"}
RESULTS = {"Label13": "225,08E-10", "Label19": "112,54E-10", "Label22": "000,00E+00"}
RESULT_NAMES = {"Label13": "C1", "Label19": "C2", "Label22": "RB"}
# The refusals of an empty field, as the calculation checks ft before A.
EMPTY_GAIN = ("Hai dimenticato di scrivere il guadagno nella zona di risposta piatta "
              "espresso in dB!!")
EMPTY_CUTOFF = "Hai dimenticato di scrivere la frequenza di taglio!!"

RESULT_CHARACTERS = "0123456789,.E+-"
# Box texts are read at these enlargements, the first deciding a tie; the
# message box's at the others, one exact reading sufficing (a misreading
# never makes another message into the expected one).
BOX_ENLARGEMENTS = (5, 4, 3, 6)
MESSAGE_ENLARGEMENTS = (4, 5, 2, 3)


class Failure(Exception):
    """The program did not do what a person would expect."""


class Skip(Exception):
    """Xvfb cannot start here."""


class Terminated(Exception):
    """The test itself was told to end."""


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
            raise Failure("timed out after %.0f s waiting for %s" % (timeout, what))
        time.sleep(interval)


# -- the control table --------------------------------------------------------

def control_boxes():
    """Each control's box in pixels, (left, top, width, height) in the client
    area, read from the window's own control table."""
    with open(CONTROL_TABLE, encoding="utf-8") as f:
        text = f.read()
    boxes = {}
    for m in re.finditer(r'\{"([A-Za-z0-9()]+)", Kind::\w+, "(?:[^"\\]|\\.)*", '
                         r'\{(\d+), (\d+), (\d+), (\d+)\}', text):
        boxes[m.group(1)] = tuple(int(v) // TWIPS_PER_PIXEL for v in m.groups()[1:])
    for name in list(START_TEXTS) + list(RESULTS) + ["Command1"]:
        if name not in boxes:
            raise Failure("%s is not in %s" % (name, CONTROL_TABLE))
    return boxes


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

    def __init__(self, scratch):
        self.scratch = scratch
        self.processes = []
        self.env = dict(os.environ)
        self.env.pop("WAYLAND_DISPLAY", None)
        self.env.update(HOME=os.path.join(scratch, "home"), XDG_RUNTIME_DIR=scratch)
        os.makedirs(self.env["HOME"], exist_ok=True)
        self.xlib = None
        self.connection = None

    def start(self):
        if not shutil.which("Xvfb"):
            raise Skip("Xvfb is not installed")
        for tool in ("openbox", "xdotool", "wmctrl", "xwininfo", "xprop", "tesseract"):
            if not shutil.which(tool):
                raise Failure("%s is not installed" % tool)
        # -noreset: an X server resets when its last client leaves, dropping
        # the connections still being set up (a slow wine program's, while
        # xprop comes and goes).
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-dpi", "96",
             "-nolisten", "tcp", "-noreset"], pass_fds=(write_end,), stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=open(os.path.join(self.scratch, "xvfb.log"), "wb"),
            preexec_fn=die_with_test)
        self.processes.append(xvfb)
        os.close(write_end)
        number = b""
        end = time.monotonic() + READY
        os.set_blocking(read_end, False)
        while not number.endswith(b"\n") and time.monotonic() < end and xvfb.poll() is None:
            try:
                chunk = os.read(read_end, 16)
            except BlockingIOError:
                time.sleep(0.02)
                continue
            if not chunk:
                break
            number += chunk
        os.close(read_end)
        if not number.strip():
            if xvfb.poll() is None:
                raise Failure("Xvfb gave no display number within %.0f s; its log: %s"
                              % (READY, self.log("xvfb.log")))
            raise Skip("Xvfb cannot start: " + self.log("xvfb.log")[-500:])
        self.env["DISPLAY"] = ":" + number.decode().strip()
        openbox = subprocess.Popen(
            ["openbox", "--sm-disable"], env=self.env, stdin=subprocess.DEVNULL,
            stdout=open(os.path.join(self.scratch, "openbox.log"), "wb"),
            stderr=subprocess.STDOUT, preexec_fn=die_with_test)
        self.processes.append(openbox)
        try:
            wait_until("the window manager", lambda: openbox.poll() is not None
                       or xvfb.poll() is not None or "window id" in self.run(
                           "xprop", "-root", "_NET_SUPPORTING_WM_CHECK", check=False),
                       timeout=READY)
        except Failure as e:
            raise Failure("%s; openbox's log: %s; Xvfb's log: %s" % (
                e, self.log("openbox.log"), self.log("xvfb.log")))
        if openbox.poll() is not None or xvfb.poll() is not None:
            raise Failure("the window manager did not come up (openbox %s, Xvfb %s); openbox's"
                          " log: %s; Xvfb's log: %s" % (
                              openbox.returncode, xvfb.returncode,
                              self.log("openbox.log"), self.log("xvfb.log")))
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
        self.connection = self.xlib.XOpenDisplay(self.env["DISPLAY"].encode())
        if not self.connection:
            raise Failure("cannot open the display %s" % self.env["DISPLAY"])

    def log(self, name):
        """The last lines of a log of this display's processes."""
        try:
            with open(os.path.join(self.scratch, name), "rb") as f:
                return f.read().decode("utf-8", "replace")[-1500:] or "(empty)"
        except OSError:
            return "(none)"

    def stop(self):
        if self.connection:
            self.xlib.XCloseDisplay(self.connection)
            self.connection = None
        end_processes(reversed(self.processes))

    def run(self, *argv, check=True):
        done = subprocess.run(argv, env=self.env, capture_output=True, text=True, timeout=DEADLINE,
                              stdin=subprocess.DEVNULL)
        if check and done.returncode != 0:
            raise Failure("%s failed: %s" % (" ".join(argv), done.stderr.strip()))
        return done.stdout

    def screenshot(self, x=0, y=0, w=1024, h=768):
        """What the screen shows in a rectangle, as the X server holds it."""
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

    def click(self, x, y):
        self.run("xdotool", "mousemove", "--sync", str(x), str(y), "click", "1")

    def key(self, *names):
        self.run("xdotool", "key", "--delay", "30", *names)

    def type(self, text):
        self.run("xdotool", "type", "--delay", "30", "--", text)

    def close(self, window):
        """The window manager's close, as the frame's close box does it."""
        self.run("wmctrl", "-i", "-c", "0x%x" % window)


def die_with_test():
    """In a child before it runs: ends it should the test itself be killed."""
    libc = ctypes.CDLL(ctypes.util.find_library("c") or "libc.so.6", use_errno=True)
    libc.prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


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
    done = subprocess.run(argv, capture_output=True, text=True, timeout=DEADLINE,
                          stdin=subprocess.DEVNULL)
    if done.returncode != 0:
        raise Failure("tesseract failed: " + done.stderr.strip())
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


# -- wine ----------------------------------------------------------------------

class Wine:
    """Programs in the test's prefix, through wine.sh."""

    def __init__(self, prefix, display_env, scratch, locale):
        self.prefix = prefix
        self.scratch = scratch
        # wine.sh gives the prefix a home of its own and turns wine's menu
        # builder off; nothing of the caller's QT_* reaches the program.
        env = {k: v for k, v in display_env.items()
               if not k.startswith("QT_") and not k.startswith("WINEQT_")}
        env.update(XDG_RUNTIME_DIR=scratch, LANG=locale, LC_ALL=locale)
        self.env = env
        self.programs = []

    def processes(self):
        """The pids of every process of the prefix: those whose environment
        names it."""
        mark = b"\0WINEPREFIX=" + self.prefix.encode() + b"\0"
        pids = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit() or int(entry) == os.getpid():
                continue
            try:
                with open("/proc/%s/environ" % entry, "rb") as f:
                    if mark in b"\0" + f.read():
                        pids.append(int(entry))
            except OSError:
                continue
        return pids

    def describe(self, pids):
        lines = []
        for pid in pids:
            try:
                with open("/proc/%d/cmdline" % pid, "rb") as f:
                    lines.append("%d %s" % (pid, f.read().replace(b"\0", b" ").decode(
                        "utf-8", "replace").strip()))
            except OSError:
                lines.append("%d (gone)" % pid)
        return "; ".join(lines)

    def run(self, *argv, timeout=120):
        done = subprocess.run([WINE_SH, self.prefix, *argv], env=self.env, capture_output=True,
                              text=True, timeout=timeout, stdin=subprocess.DEVNULL)
        if done.returncode != 0:
            raise Failure("wine %s ended with status %d: %s" % (
                " ".join(argv), done.returncode, (done.stdout + done.stderr)[-1000:]))
        return done.stdout

    def start(self, exe, log_name, beside=False):
        """Starts a program through wine.sh; `beside` another one that runs
        now (both under one locale), without waiting for it to end."""
        log = open(os.path.join(self.scratch, log_name), "wb")
        argv = [WINE_SH, self.prefix] + (["--beside"] if beside else []) + [exe]
        process = subprocess.Popen(argv, env=self.env, stdout=log, stderr=subprocess.STDOUT,
                                   stdin=subprocess.DEVNULL, start_new_session=True)
        process.own_group = True
        process.log_name = log_name
        self.programs.append(process)
        return process

    def log(self, process):
        try:
            with open(os.path.join(self.scratch, process.log_name), "rb") as f:
                return f.read().decode("utf-8", "replace")[-2000:]
        except OSError:
            return ""

    def wait_idle(self, what):
        """Waits for every process of the prefix, the wineserver and wine's
        services included, to end on its own."""
        end = time.monotonic() + IDLE_DEADLINE
        while self.processes():
            if time.monotonic() > end:
                left = self.processes()
                raise Failure("%s: wine's processes of the prefix still run after %.0f s: %s"
                              % (what, IDLE_DEADLINE, self.describe(left)))
            time.sleep(0.1)

    def end_all(self):
        end_processes(self.programs)
        if self.processes():
            subprocess.run([WINE_SH, self.prefix, "--end"], env=self.env, timeout=60,
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)


# -- the run -------------------------------------------------------------------

class Run:
    def __init__(self, args):
        self.args = args
        self.exe = os.path.realpath(args.exe)
        os.makedirs(args.prefix, exist_ok=True)
        self.prefix = os.path.realpath(args.prefix)
        self.scratch = tempfile.mkdtemp(prefix="quorvel-window-run-")
        os.chmod(self.scratch, 0o700)
        self.display = Display(self.scratch)
        self.wine = None
        self.boxes = None
        self.expected = dict(RESULTS)
        for item in args.expect:
            name, _, text = item.partition("=")
            if name not in RESULTS:
                raise SystemExit("--expect: %s is not one of %s" % (name, ", ".join(RESULTS)))
            self.expected[name] = text
        self.checks = 0
        self.shot_number = 0
        self.origin = (0, 0)
        self.typed = {}
        self.readings = {}

    def ok(self, text):
        self.checks += 1
        print("ok: " + text, flush=True)

    def shot(self, label):
        if self.args.shots:
            os.makedirs(self.args.shots, exist_ok=True)
            self.shot_number += 1
            path = os.path.join(self.args.shots, "%02d-%s.ppm" % (self.shot_number, label))
            self.display.screenshot().save_ppm(path)

    # Windows of the program.

    def our_window(self, title, exclude=()):
        """A viewable window of a process of the prefix, titled `title`, other
        than those in `exclude`: (id, geometry)."""
        windows = [w for w in self.display.windows_titled(title) if w not in exclude]
        ours = set(self.wine.processes()) if windows else set()
        for window in windows:
            if self.display.window_pid(window) not in ours:
                continue
            geometry = self.display.geometry(window)
            if geometry:
                return window, geometry
        return None

    def launch(self, what, title, exclude=()):
        """Starts the program (beside the windows in `exclude`) and waits for
        its window: (process, window, geometry, seconds from the start to the
        mapped window)."""
        t0 = time.monotonic()
        process = self.wine.start(self.exe, "program-%d.log" % len(self.wine.programs),
                                  beside=bool(exclude))

        def window():
            if process.poll() is not None:
                raise Failure("%s: the program ended at start with status %d: %s" % (
                    what, process.returncode, self.wine.log(process)))
            return self.our_window(title, exclude)
        try:
            found, geometry = wait_until("%s: the window %r" % (what, title), window,
                                         timeout=LAUNCH_DEADLINE, interval=0.02)
        except Failure as e:
            self.shot("failure")
            raise Failure("%s; the windows on the screen: %s; the prefix's processes: %s" % (
                e, self.display.run("wmctrl", "-l", "-p", check=False).strip(),
                self.wine.describe(self.wine.processes())))
        seconds = time.monotonic() - t0
        print("%s: launch to mapped window %.2f s" % (what, seconds), flush=True)
        return process, found, geometry, seconds

    def close_from_frame(self, what, process, window):
        self.display.close(window)
        try:
            status = process.wait(timeout=DEADLINE)
        except subprocess.TimeoutExpired:
            raise Failure("%s: the program still runs %.0f s after the window manager closed "
                          "its window" % (what, DEADLINE))
        if status != 0:
            raise Failure("%s: closed from its frame, the program ended with status %d: %s"
                          % (what, status, self.wine.log(process)))
        self.ok("%s: closed from its frame, the program ended with status 0" % what)

    # Reading the window.

    def client_point(self, name):
        """The middle of a control, on the screen."""
        left, top, width, height = self.boxes[name]
        return self.origin[0] + left + width // 2, self.origin[1] + top + height // 2

    def read_boxes(self, names):
        """The text in each named field or result box, read by OCR of its
        inside (within the border) at several enlargements; a box shows the
        text that most readings agree on, and a box without ink is empty."""
        window = self.display.screenshot(self.origin[0], self.origin[1], *CLIENT_AREA)
        insides = {}
        for name in names:
            left, top, width, height = self.boxes[name]
            insides[name] = window.crop(left + 2, top + 2, width - 4, height - 4)
        inked_names = [n for n in names if inked(insides[n])]
        readings = ocr([(insides[n], f) for n in inked_names for f in BOX_ENLARGEMENTS],
                       self.scratch, psm=7, characters=RESULT_CHARACTERS)
        texts = {name: "" for name in names}
        self.readings = {}
        for i, name in enumerate(inked_names):
            mine = readings[i * len(BOX_ENLARGEMENTS):(i + 1) * len(BOX_ENLARGEMENTS)]
            texts[name] = collections.Counter(mine).most_common(1)[0][0]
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
        except Failure:
            self.shot("failure")
            raise Failure("%s: read %s (each reading: %s); expected %s" % (
                what, seen, self.readings, wanted))
        self.ok("%s: %s" % (what, ", ".join("%s %r" % (n, t) for n, t in wanted.items())))

    def type_into(self, name, text):
        """A real click into the field, then real keys: select all, erase,
        type."""
        self.display.click(*self.client_point(name))
        self.display.key("ctrl+a", "BackSpace")
        if text:
            self.display.type(text)

    # The steps.

    def check_window(self, window, geometry):
        x, y, width, height = geometry
        if (width, height) != CLIENT_AREA:
            raise Failure("the window's client area is %d x %d, expected %d x %d"
                          % (width, height, *CLIENT_AREA))
        # The X window is the client area alone: wine leaves the frame to the
        # window manager, so the dark red reaches every edge of it (the
        # controls keep a margin on the right and at the bottom).
        image = wait_until("the window drawn", lambda: (lambda i: i if i.pixel(
            width - 1, height - 1) == WINDOW_RED else None)(
                self.display.screenshot(x, y, width, height)))
        off = [(px, py) for px, py in
               [(width - 1 - d, py) for d in range(4) for py in range(0, height, 7)]
               + [(px, height - 1 - d) for d in range(4) for px in range(0, width, 7)]
               if image.pixel(px, py) != WINDOW_RED]
        if off:
            raise Failure("the client area's right and bottom margins are not all the "
                          "window's red: %s at %s" % (image.pixel(*off[0]), off[0]))
        self.ok("the window 'Quorvel' (0x%x) has a %d x %d client area, at %d,%d on the screen, "
                "dark red to its edges" % (window, width, height, x, y))

    def calculate(self):
        for name, text in INPUTS.items():
            self.type_into(name, text)
        typed = dict(START_TEXTS, **INPUTS)
        self.expect_boxes("the worked example typed with real keys", typed)
        self.display.click(*self.client_point("Command1"))
        self.shot("calculated")
        self.expect_boxes("after a real click on Calcola, C1, C2 and RB read by OCR",
                          self.expected)
        return typed

    def read_message_box(self, x, y, width, height):
        """A message box's text and buttons: the box is the message on its
        face, a rule, and a panel of buttons; each button is a run of pixels
        across the panel's middle that differ from the panel, read by OCR."""
        image = self.display.screenshot(x, y, width, height)
        face = image.pixel(4, 1)
        rule = next((r for r in range(1, height) if image.pixel(4, r) != face), height)
        message = image.crop(0, 0, width, rule)
        readings = ocr([(message, f) for f in MESSAGE_ENLARGEMENTS], self.scratch, psm=6)
        panel_top = rule + 1
        panel = image.crop(0, panel_top, width, height - panel_top) if panel_top < height else None
        buttons = []
        if panel and panel.height > 8:
            background = panel.pixel(1, 1)
            middle = panel.height // 2
            runs, start = [], None
            for px in range(width + 1):
                differs = px < width and panel.pixel(px, middle) != background
                if differs and start is None:
                    start = px
                elif not differs and start is not None:
                    if px - start > 10:
                        runs.append((start, px - start))
                    start = None
            for left, run in runs:
                rows = [r for r in range(panel.height) if any(
                    panel.pixel(px, r) != background for px in range(left, left + run))]
                if rows[-1] - rows[0] < 8:
                    continue
                face_image = panel.crop(left + 3, rows[0] + 3, run - 6, rows[-1] - rows[0] - 5)
                texts = ocr([(face_image, f) for f in (4, 3, 5)], self.scratch, psm=7)
                buttons.append(collections.Counter(texts).most_common(1)[0][0])
        return {"message": readings, "buttons": buttons}

    def refusal(self, window, key, message, fields):
        """Calcola on the fields given, which a check refuses: the box shows
        the message and one OK, `key` closes it, and nothing changes."""
        for name, text in fields.items():
            self.type_into(name, text)
        before = dict(self.typed, **fields)
        self.expect_boxes("the fields before the refused calculation", before)
        self.display.click(*self.client_point("Command1"))

        def box():
            found = self.our_window("Quorvel", exclude=(window,))
            return found if found and self.display.transient_for(found[0]) == window else None
        found, (bx, by, bw, bh) = wait_until("the message box 'Quorvel' over the window", box)
        wait_until("the message box to take the keyboard focus",
                   lambda: self.display.focus() == found)
        self.shot("refusal")
        seen = {}

        def reads_message():
            seen.clear()
            seen.update(self.read_message_box(bx, by, bw, bh))
            return (seen["buttons"] == ["OK"]
                    and plain(message) in [plain(t) for t in seen["message"]])
        try:
            wait_until("the message and one OK in the box", reads_message, interval=0.2)
        except Failure:
            self.shot("failure")
            raise Failure("the message box reads %r (each reading), with the buttons %r; "
                          "expected %r and one OK" % (seen.get("message"),
                                                      seen.get("buttons"), message))
        self.ok("the message box 'Quorvel' (%d x %d) over the window reads %r, with one "
                "button, OK" % (bw, bh, message))
        self.display.key(key)
        wait_until("%s to close the message box" % key,
                   lambda: self.display.geometry(found) is None)
        self.ok("%s closed the message box" % key)
        self.expect_boxes("the fields and the results after the refusal, unchanged",
                          dict(before, **self.expected))
        self.typed = before

    def full(self):
        self.boxes = control_boxes()
        process, window, geometry, cold = self.launch("first start", "Quorvel")
        self.origin = geometry[:2]
        self.check_window(window, geometry)
        self.shot("started")
        self.expect_boxes("the start texts", dict(START_TEXTS, **{n: "" for n in RESULTS}))
        self.typed = self.calculate()
        # Enter closes the first box; the next refusal comes first from ft.
        self.refusal(window, "Return", EMPTY_GAIN, {"Text3": ""})
        self.refusal(window, "Escape", EMPTY_CUTOFF, {"Text2": ""})
        second, window2, _, warm = self.launch("second start, wine running", "Quorvel",
                                               exclude=(window,))
        self.close_from_frame("the second window", second, window2)
        self.close_from_frame("the window", process, window)
        return cold, warm

    def launch_only(self):
        title = self.args.title
        process, window, geometry, cold = self.launch("first start", title)
        self.ok("the window %r is mapped, %d x %d" % (title, geometry[2], geometry[3]))
        second, window2, _, warm = self.launch("second start, wine running", title,
                                               exclude=(window,))
        self.close_from_frame("the second window", second, window2)
        self.close_from_frame("the window", process, window)
        return cold, warm

    def main(self):
        started = time.monotonic()
        print("program: %s\nprefix:  %s" % (self.exe, self.prefix), flush=True)
        if not os.path.isfile(self.exe):
            raise Failure("no program %s" % self.exe)
        self.display.start()
        self.wine = Wine(self.prefix, self.display.env, self.scratch,
                         self.args.program_locale or LOCALE)
        if self.wine.processes():
            raise Failure("wine's processes of the prefix run before the test starts: "
                          + self.wine.describe(self.wine.processes()))
        # The prefix (made on first use), at 96 dpi whatever it was set to;
        # then wine ends, so that the first start is a start from cold.
        self.wine.run("--boot")
        self.wine.run("reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels",
                      "/t", "REG_DWORD", "/d", "96", "/f")
        self.wine.wait_idle("after the prefix was made ready")
        print("prefix ready in %.1f s; display %s at 96 dpi, locale %s" % (
            time.monotonic() - started, self.display.env["DISPLAY"], self.wine.env["LANG"]),
            flush=True)
        cold, warm = self.launch_only() if self.args.launch_only else self.full()
        self.wine.wait_idle("after the program ended")
        self.ok("every wine process of the prefix ended on its own")
        print("launch to window: %.2f s from cold, %.2f s with wine running" % (cold, warm))
        print("window run: %d checks passed in %.1f s" % (self.checks,
                                                           time.monotonic() - started))

    def stop(self):
        if self.wine:
            self.wine.end_all()
        self.display.stop()
        shutil.rmtree(self.scratch, ignore_errors=True)


def parse():
    parser = argparse.ArgumentParser(
        description="Quorvel's Windows program in a real run under wine on Xvfb.",
        usage="%(prog)s [--launch-only [--title TITLE]] [--expect NAME=TEXT] "
              "[--program-locale LOCALE] [--shots DIR] EXE WINEPREFIX")
    parser.add_argument("exe", metavar="EXE", help="the program, quorvel.exe")
    parser.add_argument("prefix", metavar="WINEPREFIX", help="a wine prefix of the test's own")
    parser.add_argument("--launch-only", action="store_true",
                        help="only the launch times and the close from the frame")
    parser.add_argument("--title", default="Quorvel", help="the window's title (--launch-only)")
    parser.add_argument("--expect", action="append", default=[], metavar="NAME=TEXT",
                        help="expect TEXT in the result field NAME instead")
    parser.add_argument("--program-locale", metavar="LOCALE",
                        help="run the program under LOCALE, still expecting the Italian texts")
    parser.add_argument("--shots", metavar="DIR", help="keep a screenshot of each step in DIR")
    return parser.parse_args()


def terminated(number, frame):
    raise Terminated("ended by signal %d" % number)


def main():
    run = Run(parse())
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
            print("cleaning up: %s" % e)
            status = 1
    if status == 0:
        print("window run: passed")
    return status


if __name__ == "__main__":
    sys.exit(main())
