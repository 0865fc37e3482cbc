# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""The X display every test on a screen shares: Xvfb with openbox, and the
accessibility bus for the tests that read the program or the page as
assistive technology does.

XDisplay(scratch, env, size, dpi).start() starts Xvfb on a free display
(-displayfd) and openbox on it, waits for each to come up, and sets
env["DISPLAY"]; stop() ends both. Logs go to scratch (xvfb.log,
openbox.log). A wait that runs out raises Failure with what the awaited
process logged and who listens on the display; Xvfb missing, or ending at
once, raises Skip. enable_accessibility() turns the accessibility bus on in
the D-Bus session of the caller (dbus-run-session) and waits for its
registry. Each wait has READY seconds: under a second on an idle machine,
several on 2 cores that a build keeps busy.

Weston(scratch): a headless weston, its socket in a runtime folder of its
own (harness/runtime.py; `runtime`, the XDG_RUNTIME_DIR of `env`, which
also gets WAYLAND_DISPLAY and has no DISPLAY), its log weston.log in
scratch. start() is False when weston ended at once, and raises Failure
with its log when no socket comes within READY seconds; stop() ends it
and removes the runtime folder.
"""

import os
import shutil
import subprocess
import time

from harness import runtime
from harness.process import (READY, Failure, Skip, Timeout, die_with_test, end_processes, log_text,
                             state, wait_until)


def display_sockets(display):
    """Who listens on an X display's sockets, for reports: X's abstract
    socket is one name for the whole machine (its network namespace), its
    file socket one per /tmp. Each: pid, command, root folder."""
    name = "/tmp/.X11-unix/X" + display[1:]
    inodes = {}
    try:
        with open("/proc/net/unix") as f:
            for line in f:
                fields = line.split()
                if len(fields) >= 8 and fields[7].lstrip("@") == name:
                    inodes[fields[6]] = fields[7]
    except OSError:
        return "unknown"
    owners = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            for fd in os.listdir("/proc/%s/fd" % pid):
                link = os.readlink("/proc/%s/fd/%s" % (pid, fd))
                if link.startswith("socket:[") and link[8:-1] in inodes:
                    with open("/proc/%s/comm" % pid) as f:
                        comm = f.read().strip()
                    owners.append("%s %s (pid %s, root %s)" % (
                        inodes[link[8:-1]], comm, pid, os.readlink("/proc/%s/root" % pid)))
        except OSError:
            continue
    return "; ".join(sorted(set(owners))) or "none (sockets: %s)" % (sorted(inodes.values()),)


class XDisplay:
    """Xvfb and openbox for one test; env (a dict, changed in place) gets
    DISPLAY, and is the environment both run in. window_manager=False: Xvfb
    alone."""

    def __init__(self, scratch, env, size=(1024, 768), dpi=None, window_manager=True):
        self.scratch = scratch
        self.window_manager = window_manager
        self.env = env
        self.size = size
        self.dpi = dpi
        self.xvfb = None
        self.openbox = None

    def log(self, name):
        """The last lines of a log of this display's processes."""
        return log_text(os.path.join(self.scratch, name), 1500, missing="(none)") or "(empty)"

    def _spawn(self, argv, log_name, **options):
        with open(os.path.join(self.scratch, log_name), "wb") as log:
            return subprocess.Popen(argv, env=self.env, stdin=subprocess.DEVNULL, stdout=log,
                                    stderr=subprocess.STDOUT, preexec_fn=die_with_test,
                                    **options)

    def start(self):
        if not shutil.which("Xvfb"):
            raise Skip("Xvfb is not installed")
        if self.window_manager and not shutil.which("openbox"):
            raise Failure("openbox is not installed (tools/setup.sh installs it)")
        if not shutil.which("xprop"):
            raise Failure("xprop is not installed (tools/setup.sh installs it)")
        # -noreset: by default an X server resets when its last client leaves,
        # and drops every connection still being set up; on a busy machine a
        # client such as openbox or the program is slow to set up while a
        # short one (xprop polling the root) comes and goes.
        read_end, write_end = os.pipe()
        argv = ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "%dx%dx24" % self.size]
        if self.dpi:
            argv += ["-dpi", str(self.dpi)]
        self.xvfb = self._spawn(argv + ["-nolisten", "tcp", "-noreset"], "xvfb.log",
                                pass_fds=(write_end,))
        os.close(write_end)
        # Xvfb writes its display number, then a newline, once it takes
        # connections.
        number = b""
        end = time.monotonic() + READY
        os.set_blocking(read_end, False)
        while not number.endswith(b"\n") and time.monotonic() < end and self.xvfb.poll() is None:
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
            if self.xvfb.poll() is None:
                raise Failure("Xvfb gave no display number within %.0f s; its log: %s"
                              % (READY, self.log("xvfb.log")))
            raise Skip("Xvfb cannot start: " + self.log("xvfb.log")[-500:])
        self.env["DISPLAY"] = ":" + number.decode().strip()
        self.env.pop("WAYLAND_DISPLAY", None)
        if not self.window_manager:
            return self
        # A window manager, as every X11 desktop has: it gives a window the
        # input focus and closes it through its frame.
        self.openbox = self._spawn(["openbox", "--sm-disable"], "openbox.log")
        end = time.monotonic() + READY
        while not self.window_manager_running():
            if time.monotonic() > end or self.openbox.poll() is not None \
                    or self.xvfb.poll() is not None:
                raise Failure(
                    "the window manager did not come up on %s within %.0f s (openbox %s, Xvfb"
                    " %s, pid %d); listening there: %s; openbox's log: %s; Xvfb's log: %s" % (
                        self.env["DISPLAY"], READY, state(self.openbox), state(self.xvfb),
                        self.xvfb.pid, display_sockets(self.env["DISPLAY"]),
                        self.log("openbox.log"), self.log("xvfb.log")))
            time.sleep(0.05)
        return self

    def window_manager_running(self):
        """Whether an EWMH window manager has announced itself on the root."""
        try:
            out = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env,
                                 capture_output=True, text=True, stdin=subprocess.DEVNULL,
                                 timeout=READY).stdout
        except subprocess.TimeoutExpired:
            return False
        return "window id" in out

    def stop(self):
        """Ends openbox, then Xvfb, the gentle way first."""
        end_processes([p for p in (self.openbox, self.xvfb) if p])
        self.openbox = self.xvfb = None


def enable_accessibility(wait_until):
    """Turns accessibility on in this process's D-Bus session, as a screen
    reader does: toolkits then connect to the accessibility bus at start-up
    (Qt, GTK, Firefox and Chromium read org.a11y.Status.IsEnabled). The
    registry, where applications announce themselves, is started by asking
    it for the desktop; wait_until(what, predicate, timeout) is the caller's
    poll (one that dispatches the bus's events)."""
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Gio, GLib
    import pyatspi
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                  GLib.Variant("(ssv)", ("org.a11y.Status", "IsEnabled", GLib.Variant("b", True))),
                  None, Gio.DBusCallFlags.NONE, -1, None)
    wait_until("the accessibility registry",
               lambda: pyatspi.Registry.getDesktop(0).childCount >= 0, timeout=READY)


class Weston:
    kind = "wayland"

    def __init__(self, scratch):
        self.scratch = scratch
        self.runtime = runtime.folder("weston")
        self.env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime, HOME=os.path.join(scratch, "home"))
        os.makedirs(self.env["HOME"], exist_ok=True)
        self.env.pop("DISPLAY", None)
        self.env.pop("WAYLAND_DISPLAY", None)
        self.process = None

    def log(self):
        return log_text(os.path.join(self.scratch, "weston.log"), 1500, missing="(none)") \
            or "(empty)"

    def start(self):
        socket = "wayland-quorvel-%d" % os.getpid()
        with open(os.path.join(self.scratch, "weston.log"), "wb") as log:
            self.process = subprocess.Popen(
                ["weston", "--backend=headless-backend.so", "--socket=" + socket, "--idle-time=0"],
                env=self.env, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                preexec_fn=die_with_test)
        path = os.path.join(self.runtime, socket)
        try:
            wait_until("weston's socket",
                       lambda: os.path.exists(path) or self.process.poll() is not None,
                       timeout=READY)
        except Timeout:
            raise Failure("weston made no socket within %.0f s; its log: %s" % (READY, self.log()))
        if self.process.poll() is not None:
            return False
        self.env["WAYLAND_DISPLAY"] = socket
        return True

    def stop(self):
        if self.process:
            end_processes([self.process])
        runtime.remove(self.runtime)
