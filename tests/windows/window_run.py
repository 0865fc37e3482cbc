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
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.realpath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "outside"))
from outside import (CLIENT_AREA, EMPTY_CUTOFF, EMPTY_GAIN, MESSAGE_ENLARGEMENTS,  # noqa: E402
                     RESULTS, WINDOW_RED, Display, Failure, Report, Window,
                     end_processes, ocr, processes_with, run_to_end, wait_until)

WINE_SH = os.path.join(HERE, "wine.sh")
DEADLINE = 20.0  # seconds for any one outcome under wine
LAUNCH_DEADLINE = 90.0  # the first start also starts wine's services
IDLE_DEADLINE = 30.0  # for wine's processes to end once the program has
LOCALE = "it_IT.UTF-8"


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
        return processes_with("WINEPREFIX", self.prefix)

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

class MessageBox:
    """The message box as its own window under wine, transient for the
    program's window, read by OCR: the message on its face, a rule, and a
    panel of buttons."""

    def __init__(self, run, window):
        self.run = run
        self.window = window
        self.found = None
        self.geometry = None

    def arm(self):
        pass

    def wait_shown(self):
        run = self.run

        def box():
            found = run.our_window("Quorvel", exclude=(self.window,))
            return found if found and run.display.transient_for(found[0]) == self.window else None
        self.found, self.geometry = wait_until("the message box 'Quorvel' over the window", box)
        wait_until("the message box to take the keyboard focus",
                   lambda: run.display.focus() == self.found)

    def describe(self):
        return "the message box 'Quorvel' (%d x %d) over the window" % self.geometry[2:]

    def gone(self):
        return self.run.display.geometry(self.found) is None

    def read(self):
        """Each button is a run of pixels across the panel's middle that
        differ from the panel."""
        x, y, width, height = self.geometry
        scratch = self.run.scratch
        image = self.run.display.screenshot(x, y, width, height)
        face = image.pixel(4, 1)
        rule = next((r for r in range(1, height) if image.pixel(4, r) != face), height)
        message = image.crop(0, 0, width, rule)
        readings = ocr([(message, f) for f in MESSAGE_ENLARGEMENTS], scratch, psm=6)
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
                texts = ocr([(face_image, f) for f in (4, 3, 5)], scratch, psm=7)
                buttons.append(collections.Counter(texts).most_common(1)[0][0])
        return {"message": readings, "buttons": buttons}


class Run:
    def __init__(self, args):
        self.args = args
        self.exe = os.path.realpath(args.exe)
        os.makedirs(args.prefix, exist_ok=True)
        self.prefix = os.path.realpath(args.prefix)
        self.scratch = tempfile.mkdtemp(prefix="quorvel-window-run-")
        os.chmod(self.scratch, 0o700)
        self.display = Display(self.scratch, tools=("wmctrl",))
        self.report = Report(self.display, args.shots)
        self.wine = None
        self.expected = dict(RESULTS)
        for item in args.expect:
            name, _, text = item.partition("=")
            if name not in RESULTS:
                raise SystemExit("--expect: %s is not one of %s" % (name, ", ".join(RESULTS)))
            self.expected[name] = text

    def shot(self, label):
        self.report.shot(label)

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
        self.report.ok("%s: closed from its frame, the program ended with status 0" % what)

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
        self.report.ok("the window 'Quorvel' (0x%x) has a %d x %d client area, at %d,%d on the screen, "
                "dark red to its edges" % (window, width, height, x, y))

    def full(self):
        process, window, geometry, cold = self.launch("first start", "Quorvel")
        self.check_window(window, geometry)
        self.shot("started")
        view = Window(self.display, self.report, self.scratch, geometry[:2], self.expected)
        view.expect_start()
        view.calculate()
        # Enter closes the first box; the next refusal comes first from ft.
        view.refusal("Return", EMPTY_GAIN, {"Text3": ""}, MessageBox(self, window))
        view.refusal("Escape", EMPTY_CUTOFF, {"Text2": ""}, MessageBox(self, window))
        second, window2, _, warm = self.launch("second start, wine running", "Quorvel",
                                               exclude=(window,))
        self.close_from_frame("the second window", second, window2)
        self.close_from_frame("the window", process, window)
        return cold, warm

    def launch_only(self):
        title = self.args.title
        process, window, geometry, cold = self.launch("first start", title)
        self.report.ok("the window %r is mapped, %d x %d" % (title, geometry[2], geometry[3]))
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
        self.report.ok("every wine process of the prefix ended on its own")
        print("launch to window: %.2f s from cold, %.2f s with wine running" % (cold, warm))
        print("window run: %d checks passed in %.1f s" % (self.report.checks,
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


def main():
    return run_to_end(Run(parse()), "window run")


if __name__ == "__main__":
    sys.exit(main())
