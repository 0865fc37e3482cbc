#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""The Windows program's start-up under wine, two builds side by side in one run.

Usage: windows_startup.py [--runs N] NOW_EXE BEFORE_EXE

Both programs start in one wine prefix of the run's own (made, then kept
warm with a persistent wineserver, so that the times are the programs' and
not wine's start), on an Xvfb display of its own at 96 dpi with openbox as
the window manager. They take turns: each start is timed from just before
wine is spawned to the moment the window manager lists a window named
"Quorvel" (wmctrl -l, read every 10 ms), as the window tests time their
launches; the window is then closed from its frame and the program must end.
One start of each before the counted ones is dropped. Prints the median and
the quartiles of each, and the ratio of the medians.
Every wait has a limit: a window that is not shown within 60 s, or a
program that does not end within 30 s of its close, ends the run.
Exit status 0 with the figures, 1 when a start fails, 2 on a wrong argument.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
WINE_SH = os.path.join(HERE, "..", "tests", "windows", "wine.sh")
TITLE = "Quorvel"


class Failed(Exception):
    pass


def wait_for(what, test, timeout, interval=0.01):
    end = time.monotonic() + timeout
    while True:
        value = test()
        if value:
            return value
        if time.monotonic() > end:
            raise Failed(f"{what}: not within {timeout:.0f} s")
        time.sleep(interval)


class Display:
    """Xvfb and openbox on a display of their own."""

    def __init__(self, scratch):
        read_fd, write_fd = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x1024x24", "-dpi", "96",
             "-nolisten", "tcp"], pass_fds=(write_fd,), stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as stream:
            number = stream.readline().strip()
        if not number:
            raise Failed("Xvfb did not start")
        self.env = dict(os.environ, DISPLAY=":" + number)
        self.wm = subprocess.Popen(["openbox", "--config-file", "/dev/null"], env=self.env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for("the window manager", lambda: subprocess.run(
            ["wmctrl", "-m"], env=self.env, capture_output=True).returncode == 0, timeout=20, interval=0.1)

    def windows(self):
        out = subprocess.run(["wmctrl", "-l"], env=self.env, capture_output=True, text=True).stdout
        return [line.split(None, 3)[3] if len(line.split(None, 3)) == 4 else "" for line in out.splitlines()]

    def close(self, title):
        subprocess.run(["wmctrl", "-c", title], env=self.env, capture_output=True, timeout=10)

    def end(self):
        for process in (self.wm, self.xvfb):
            process.terminate()
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()


def start(display, env, exe, what):
    """Seconds from the spawn to the listed window; the program is closed."""
    if TITLE in display.windows():
        raise Failed(f"{what}: a window {TITLE!r} is on the screen before the start")
    t0 = time.monotonic()
    process = subprocess.Popen([WINE_SH, env["WINEPREFIX"], exe], env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

    def shown():
        if process.poll() is not None:
            raise Failed(f"{what}: the program ended at start with status {process.returncode}: "
                         + process.stderr.read().decode(errors="replace"))
        return TITLE in display.windows()
    try:
        wait_for(f"{what}: the window {TITLE!r}", shown, timeout=60)
        seconds = time.monotonic() - t0
        display.close(TITLE)
        try:
            status = process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            raise Failed(f"{what}: the program still runs 30 s after its window was closed")
        if status != 0:
            raise Failed(f"{what}: closed from its frame, the program ended with status {status}")
        wait_for(f"{what}: its window gone", lambda: TITLE not in display.windows(), timeout=30)
        return seconds
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        process.stderr.close()


def summary(name, times):
    ms = sorted(t * 1000 for t in times)
    q = statistics.quantiles(ms, n=4) if len(ms) > 1 else [ms[0]] * 3
    return f"  {name:<8} median {q[1]:7.0f} ms  (quartiles {q[0]:.0f} to {q[2]:.0f} ms, {len(ms)} starts)"


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=15)
    parser.add_argument("now")
    parser.add_argument("before")
    args = parser.parse_args(argv)
    for exe in (args.now, args.before):
        if not os.path.isfile(exe):
            parser.error(f"{exe}: no such program")
    scratch = tempfile.mkdtemp(prefix="quorvel-startup.")
    display = None
    env = None
    try:
        display = Display(scratch)
        env = dict(display.env, WINEPREFIX=os.path.join(scratch, "prefix"), LC_ALL="C.UTF-8")
        subprocess.run([WINE_SH, env["WINEPREFIX"], "--boot"], env=env, check=True, timeout=300,
                       stdout=subprocess.DEVNULL)
        # Wine's server kept running between the starts: each start is warm.
        subprocess.run(["wineserver", "-p"], env=env, check=True, timeout=30)
        exes = {"now": os.path.abspath(args.now), "before": os.path.abspath(args.before)}
        times = {"now": [], "before": []}
        for name, exe in exes.items():
            start(display, env, exe, f"{name}, dropped start")
        for run in range(args.runs):
            order = ("now", "before") if run % 2 == 0 else ("before", "now")
            for name in order:
                times[name].append(start(display, env, exes[name], f"{name}, start {run + 1}"))
        print(f"start-up under wine to the mapped window (warm prefix), {args.runs} starts of each, "
              "taking turns:")
        print(summary("now", times["now"]) + f"  {args.now}")
        print(summary("before", times["before"]) + f"  {args.before}")
        ratio = statistics.median(times["now"]) / statistics.median(times["before"])
        print(f"ratio of the medians, now / before: {ratio:.3f}"
              f" ({'not slower' if ratio <= 1.0 else 'slower'})")
        return 0
    except (Failed, subprocess.SubprocessError) as error:
        print(f"windows_startup.py: {error}", file=sys.stderr)
        return 1
    finally:
        if env:
            subprocess.run([WINE_SH, env["WINEPREFIX"], "--end"], env=env, timeout=60,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if display:
            display.end()
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
