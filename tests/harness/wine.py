# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""Windows programs of the cross build under wine, in a wine prefix of a
test's own, run through tests/windows/wine.sh (which gives the prefix a home
of its own, turns wine's menu builder off and runs one locale at a time),
and seen from outside: their processes, their windows on the test's X
display, wine's message box, and what a Windows file says of itself.

WinePrefix(path, env, scratch, locale): run() a program to its end, start()
one and go on, window() finds a program's window, wait_idle() waits for
every process of the prefix to end on its own, end_all() ends whatever the
test left (its programs, then the prefix's processes). Every wait has a
deadline; a process of the prefix is one whose environment names it.
"""

import collections
import os
import shutil
import signal
import struct
import subprocess
import time

from harness.process import Failure, end_processes, log_text, processes_with, wait_until
from harness.screen import MESSAGE_ENLARGEMENTS, ocr

# This module needs no control table: the installer's tests, and a wine
# prefix for any program, run without the build's form.json.
WINE_SH = os.path.join(os.path.dirname(os.path.dirname(os.path.realpath(__file__))),
                       "windows", "wine.sh")
IDLE = 60.0  # seconds for wine's processes to end once the last program has
RUN = 120.0  # for one program run to its end (the first also makes the prefix)


class WinePrefix:
    """A wine prefix of the test's own, its programs run in `env` (the X
    display's, with none of the caller's QT_* variables unless a run passes
    them) under `locale`; their logs go to `scratch`."""

    def __init__(self, path, env, scratch, locale):
        os.makedirs(path, exist_ok=True)
        self.path = os.path.realpath(path)
        self.scratch = scratch
        self.locale = locale
        self.env = {k: v for k, v in env.items()
                    if not k.startswith("QT_") and not k.startswith("WINEQT_")}
        self.env.update(LANG=locale, LC_ALL=locale)
        self.programs = []

    def processes(self):
        """The pids of every process of the prefix: those whose environment
        names it."""
        return processes_with("WINEPREFIX", self.path)

    def processes_of(self, program):
        """The pids of the prefix's processes that run PROGRAM, a Windows
        path (the first word of their command line, in any case)."""
        program = program.lower()
        pids = []
        for pid in self.processes():
            try:
                with open("/proc/%d/cmdline" % pid, "rb") as f:
                    first = f.read().split(b"\0")[0].decode("utf-8", "replace")
            except OSError:
                continue
            if first.lower() == program:
                pids.append(pid)
        return pids

    def describe(self, pids=None):
        """Processes with their command lines, for reports."""
        lines = []
        for pid in self.processes() if pids is None else pids:
            lines.append("%d %s" % (pid, command_line(pid) or "(gone)"))
        return "; ".join(lines) or "none"

    def _env(self, extra):
        return dict(self.env, **(extra or {}))

    def run(self, *argv, timeout=RUN, check=True, env=None):
        """Runs a program (a Windows program, or one of wine's: cmd.exe,
        reg, wineboot) in the prefix to its end: (status, output). With
        check, a status other than 0 fails. `env` adds variables (QT_* ones
        reach the program through wine.sh)."""
        process = subprocess.Popen([WINE_SH, self.path, *argv], env=self._env(env),
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                   stdin=subprocess.DEVNULL, start_new_session=True)
        try:
            out = process.communicate(timeout=timeout)[0]
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            out = process.communicate()[0]
            raise Failure("wine %s did not end within %.0f s: %s" % (
                " ".join(argv), timeout, out.decode("utf-8", "replace")[-2000:]))
        out = out.decode("utf-8", "replace")
        if check and process.returncode != 0:
            raise Failure("wine %s ended with status %d: %s" % (
                " ".join(argv), process.returncode, out[-2000:]))
        return process.returncode, out

    def start(self, argv, log_name, beside=False):
        """Starts a program through wine.sh, without waiting for it to end;
        `beside` another that runs now (both under one locale). Its output
        goes to `log_name` in the scratch folder."""
        with open(os.path.join(self.scratch, log_name), "wb") as log:
            process = subprocess.Popen(
                [WINE_SH, self.path] + (["--beside"] if beside else []) + list(argv),
                env=self.env, stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                start_new_session=True)
        process.own_group = True
        process.log_name = log_name
        self.programs.append(process)
        return process

    def log(self, process):
        return log_text(os.path.join(self.scratch, process.log_name), 2000)

    def window(self, display, title, exclude=(), pids=None):
        """A viewable window titled `title` of a process of the prefix (of
        `pids`, when given), other than those in `exclude`: (id, geometry),
        or None."""
        windows = [w for w in display.windows_titled(title) if w not in exclude]
        ours = set(self.processes() if pids is None else pids) if windows else set()
        for window in windows:
            if display.window_pid(window) in ours:
                geometry = display.geometry(window)
                if geometry:
                    return window, geometry
        return None

    def wait_idle(self, what, timeout=IDLE):
        """Waits for every process of the prefix, the wineserver and wine's
        services included, to end on its own (the registry files are
        written as the wineserver ends)."""
        end = time.monotonic() + timeout
        while self.processes():
            if time.monotonic() > end:
                raise Failure("%s: wine's processes of the prefix still run after %.0f s: %s"
                              % (what, timeout, self.describe()))
            time.sleep(0.1)

    def end_all(self):
        """Ends the programs the test started, then every process of the
        prefix and its wineserver."""
        end_processes(self.programs)
        if self.processes():
            subprocess.run([WINE_SH, self.path, "--end"], env=self.env, timeout=60,
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)

    def make_anew(self):
        """Removes the prefix (it must be one) and makes it again."""
        if not os.path.exists(os.path.join(self.path, "system.reg")):
            raise Failure("%s is not a wine prefix; not removed" % self.path)
        self.end_all()
        shutil.rmtree(self.path)
        for leftover in (self.path + ".locale",):
            if os.path.exists(leftover):
                os.remove(leftover)
        os.makedirs(self.path)
        self.run("--boot")

    def report(self):
        """The prefix's processes and the last output of each program the
        test started, for a failure's report."""
        parts = ["processes of %s: %s" % (self.path, self.describe())]
        for process in self.programs:
            parts.append("%s (%s):\n%s" % (process.log_name, " ".join(process.args[2:]),
                                           self.log(process) or "(no output)"))
        return "\n".join(parts)


def command_line(pid):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return f.read().replace(b"\0", b" ").decode("utf-8", "replace").strip()
    except OSError:
        return None


def launch(prefix, display, argv, what, title, exclude=(), timeout=90.0):
    """Starts a program (beside the windows in `exclude`) and waits for its
    window `title`: (process, window, geometry, seconds from the start to
    the mapped window). The first start also starts wine's services."""
    t0 = time.monotonic()
    process = prefix.start(argv, "program-%d.log" % len(prefix.programs), beside=bool(exclude))

    def window():
        if process.poll() is not None:
            raise Failure("%s: the program ended at start with status %d: %s" % (
                what, process.returncode, prefix.log(process)))
        return prefix.window(display, title, exclude)
    try:
        found, geometry = wait_until("%s: the window %r" % (what, title), window,
                                     timeout=timeout, interval=0.02)
    except Failure as e:
        raise Failure("%s; the windows on the screen: %s; the prefix's processes: %s" % (
            e, display.run("wmctrl", "-l", "-p", check=False).strip(), prefix.describe()))
    seconds = time.monotonic() - t0
    print("%s: launch to mapped window %.2f s" % (what, seconds), flush=True)
    return process, found, geometry, seconds


def close_from_frame(prefix, display, what, process, window, timeout=20.0):
    """The window manager closes the window, as its frame's close box does:
    the program must end with status 0 within `timeout` seconds."""
    display.close(window)
    try:
        status = process.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        raise Failure("%s: the program still runs %.0f s after the window manager closed "
                      "its window" % (what, timeout))
    if status != 0:
        raise Failure("%s: closed from its frame, the program ended with status %d: %s"
                      % (what, status, prefix.log(process)))


class MessageBox:
    """Wine's message box, as its own window transient for the program's
    window, read by OCR: the message on its face, a rule, and a panel of
    buttons (the box that Window.refusal drives)."""

    def __init__(self, prefix, display, scratch, window):
        self.prefix = prefix
        self.display = display
        self.scratch = scratch
        self.window = window
        self.found = None
        self.geometry = None

    def arm(self):
        pass

    def wait_shown(self):
        def box():
            found = self.prefix.window(self.display, "Quorvel", exclude=(self.window,))
            return found if found and self.display.transient_for(found[0]) == self.window \
                else None
        self.found, self.geometry = wait_until("the message box 'Quorvel' over the window", box)
        wait_until("the message box to take the keyboard focus",
                   lambda: self.display.focus() == self.found)

    def describe(self):
        return "the message box 'Quorvel' (%d x %d) over the window" % self.geometry[2:]

    def gone(self):
        return self.display.geometry(self.found) is None

    def read(self):
        """Each button is a run of pixels across the panel's middle that
        differ from the panel."""
        x, y, width, height = self.geometry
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


# -- Windows files, read as Windows reads them ---------------------------------


def machine(path):
    """The machine a Windows program is for ("x86-64", "i386", or what its
    header says), from the PE header that "MZ" points to; "not a Windows
    program" otherwise."""
    with open(path, "rb") as f:
        data = f.read(4096)
    try:
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        kind = struct.unpack_from("<H", data, pe + 4)[0] if data[pe:pe + 4] == b"PE\0\0" else None
    except struct.error:
        kind = None
    if data[:2] != b"MZ" or kind is None:
        return "not a Windows program"
    return {0x8664: "x86-64", 0x14C: "i386"}.get(kind, "machine 0x%x" % kind)


def read_link(path):
    """A shell link's parts (the link format: header, target list, link
    information, then the string data): index (of the icon), target,
    name, relative, workdir, arguments, icon, as far as the link has them.
    Raises Failure on a file that is no shell link."""
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 0x4C or struct.unpack_from("<I", data, 0)[0] != 0x4C:
        raise Failure("%s is not a shell link" % path)
    flags = struct.unpack_from("<I", data, 0x14)[0]
    parts = {"index": struct.unpack_from("<i", data, 0x38)[0]}
    pos = 0x4C
    if flags & 0x1:  # a target list
        pos += 2 + struct.unpack_from("<H", data, pos)[0]
    if flags & 0x2:  # link information: local base path and common path suffix
        size, _, info_flags, _, base, _, suffix = struct.unpack_from("<7I", data, pos)

        def text(at):
            return data[at:data.index(b"\0", at)].decode("latin-1")
        if info_flags & 1:
            parts["target"] = text(pos + base) + text(pos + suffix)
        pos += size
    for bit, key in ((0x4, "name"), (0x8, "relative"), (0x10, "workdir"), (0x20, "arguments"),
                     (0x40, "icon")):
        if flags & bit:
            count = struct.unpack_from("<H", data, pos)[0]
            width = 2 if flags & 0x80 else 1
            raw = data[pos + 2:pos + 2 + count * width]
            parts[key] = raw.decode("utf-16-le" if width == 2 else "latin-1").rstrip("\0")
            pos += 2 + count * width
    return parts
