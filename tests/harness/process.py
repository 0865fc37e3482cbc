# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""What every outside-in test does with time and processes: its failures,
its waits with a deadline, and the end of every process it started.

Failure: the program, or a tool the test drives, did not do what a person
would expect. Skip: something the test needs cannot run here (Xvfb, a
browser); skip() skips outside CI and fails in it, where nothing may be
missing. Each wait has its deadline in seconds: under a second on an idle
machine, several on 2 cores that a build keeps busy.
"""

import ctypes
import ctypes.util
import os
import signal
import subprocess
import time

DEADLINE = 20.0  # seconds for any one outcome
READY = 60.0  # for a display server, a window manager or a bus to come up on a loaded machine


class Failure(AssertionError):
    """Something did not come up, or did not do what it should."""


class Skip(Exception):
    """Something the test needs cannot run here."""


class Timeout(Failure):
    """An outcome did not come within its deadline."""


def skip(reason):
    """Skips the test for want of something this machine lacks, or fails it
    in CI (the environment's CI set), where every tool is installed."""
    import pytest  # here alone: the harness's scripts run without pytest too
    if os.environ.get("CI"):
        pytest.fail("%s (in CI nothing may be missing)" % reason, pytrace=False)
    pytest.skip(reason)


def wait_until(what, predicate, timeout=DEADLINE, interval=0.05):
    """Polls predicate until it returns something true, and returns that;
    at the deadline raises Timeout (a Failure) naming what was awaited."""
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


def die_with_test():
    """In a child before it runs: ends it should the test itself be killed."""
    libc = ctypes.CDLL(ctypes.util.find_library("c") or "libc.so.6", use_errno=True)
    libc.prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


def state(process):
    """How a process stands, for reports: running, or its exit status."""
    status = process.poll()
    return "running" if status is None else "ended with status %d" % status



def processes_with(name, value):
    """The pids of every process but this one whose environment holds
    name=value, under this process's root folder: a test's marks are paths
    of its scratch folders, which a run of the same suite in another chroot
    (a fresh image's, beside this one) has too."""
    mark = ("\0%s=%s\0" % (name, value)).encode()
    root = os.readlink("/proc/self/root")
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            with open("/proc/%s/environ" % entry, "rb") as f:
                if mark in b"\0" + f.read() + b"\0" \
                        and os.readlink("/proc/%s/root" % entry) == root:
                    pids.append(int(entry))
        except OSError:
            continue
    return pids



def end_processes(processes, grace=5.0):
    """Ends processes this test started (each in its own group), the
    gentle way first: SIGTERM, then SIGKILL to those still running after
    `grace` seconds."""
    processes = [p for p in processes if p.poll() is None]
    for p in processes:
        try:
            os.killpg(p.pid, signal.SIGTERM) if getattr(p, "own_group", False) else p.terminate()
        except ProcessLookupError:
            pass
    for p in processes:
        try:
            p.wait(timeout=grace)
        except subprocess.TimeoutExpired:
            try:
                os.killpg(p.pid, signal.SIGKILL) if getattr(p, "own_group", False) else p.kill()
            except ProcessLookupError:
                pass
            p.wait()


def log_text(path, last=None, missing=""):
    """The text of the log file at `path` (undecodable bytes replaced), its
    last `last` characters when given; `missing` when there is no such
    file."""
    try:
        with open(path, "rb") as f:
            text = f.read().decode("utf-8", "replace")
    except OSError:
        return missing
    return text[-last:] if last else text


def end_marked(name, value, grace=5.0, deadline=10.0):
    """Waits `grace` seconds for the processes whose environment holds
    name=value to end on their own (a browser's or a bus's helpers end when
    they see it gone), then ends those left, the gentle way first; returns
    those that were left."""
    end = time.monotonic() + grace
    while processes_with(name, value) and time.monotonic() < end:
        time.sleep(0.05)
    left = processes_with(name, value)
    for signal_number in (signal.SIGTERM, signal.SIGKILL):
        for pid in processes_with(name, value):
            try:
                os.kill(pid, signal_number)
            except ProcessLookupError:
                pass
        end = time.monotonic() + deadline / 2
        while processes_with(name, value) and time.monotonic() < end:
            time.sleep(0.05)
    return left
