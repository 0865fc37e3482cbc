# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""One scenario's world: a display server, the program, and the program as
assistive technology sees it on the accessibility bus.

Runs inside a private D-Bus session (dbus-run-session), where the
accessibility bus (at-spi2-core) is started on demand. Controls are found by
their accessible role and name (results by role and description, since a
result's name is its shown value), never by coordinates or object names.
Outcomes are polled with a deadline; nothing waits a fixed time. Waiting
for something to come up (the display server, the window manager, the
accessibility bus, the program, Orca) has a limit of its own, sized for a
loaded 2-core machine; when such a wait fails, it says what the awaited
process logged.
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

import pyatspi  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "display"))
import xdisplay  # noqa: E402
# Failure: the program did not do what a person would expect. Skip: a
# display server could not start here, and the whole suite is skipped.
# READY: seconds for a server, the window manager, the accessibility bus, the
# program or Orca to come up: each takes under a second on an idle machine,
# and several times that on 2 cores that a build keeps busy.
from xdisplay import READY, Failure, Skip  # noqa: E402

DEADLINE = 10.0  # seconds for any one outcome


class SkipScenario(Exception):
    """This one scenario cannot run here without harm to the user's own
    session; the others run as before."""


def wait_until(what, predicate, timeout=DEADLINE):
    """Polls predicate (dispatching accessibility events meanwhile) until it
    returns something true, and returns that; raises Failure at the deadline."""
    context = GLib.MainContext.default()
    end = time.monotonic() + timeout
    while True:
        while context.pending():
            context.iteration(False)
        try:
            value = predicate()
        except (GLib.Error, RuntimeError, LookupError):  # an object that went away
            value = None
        if value:
            return value
        if time.monotonic() > end:
            raise Failure("timed out waiting for " + what)
        time.sleep(0.03)


def role_is(obj, role):
    return obj is not None and obj.getRole() == role


def walk(root):
    stack = [root]
    while stack:
        obj = stack.pop()
        if obj is None:
            continue
        yield obj
        stack.extend(reversed([obj.getChildAtIndex(i) for i in range(obj.childCount)]))


def focused(obj):
    return obj.getState().contains(pyatspi.STATE_FOCUSED)


class Session:
    """Starts the display server and the program; stop() ends both."""

    roles = pyatspi  # roles, states and relations, as the scenarios name them
    registry = pyatspi.Registry

    def __init__(self, kind, program, env=None):
        self.kind = kind
        self.program = program
        self.extra_env = env or {}
        self.processes = []
        self.scratch = tempfile.mkdtemp(prefix="quorvel-acceptance-")
        os.chmod(self.scratch, 0o700)
        self.env = dict(os.environ)
        self.env.update(XDG_RUNTIME_DIR=self.scratch, HOME=self.scratch, LC_ALL="C.UTF-8")
        self.env.pop("DISPLAY", None)
        self.env.pop("WAYLAND_DISPLAY", None)
        self.program_process = None
        self.app = None
        self.display = None

    # -- processes ---------------------------------------------------------

    def spawn(self, argv, log_name, env=None):
        log = open(os.path.join(self.scratch, log_name), "wb")
        process = subprocess.Popen(argv, env=env or self.env, stdout=log, stderr=subprocess.STDOUT,
                                   stdin=subprocess.DEVNULL)
        self.processes.append(process)
        return process

    def log(self, name):
        try:
            with open(os.path.join(self.scratch, name), "rb") as f:
                return f.read().decode("utf-8", "replace")
        except OSError:
            return ""

    def start_display(self):
        if self.kind == "x11":
            # Xvfb with openbox (tests/display/xdisplay.py), as the browser
            # and wine runs have it.
            self.display = xdisplay.XDisplay(self.scratch, self.env)
            self.display.start()
        else:
            if not shutil.which("weston"):
                raise Skip("weston is not installed")
            socket = "wayland-quorvel-%d" % os.getpid()
            weston = self.spawn(["weston", "--backend=headless-backend.so", "--socket=" + socket,
                                 "--idle-time=0"], "weston.log")
            try:
                wait_until("weston's socket",
                           lambda: os.path.exists(os.path.join(self.scratch, socket))
                           or weston.poll() is not None, timeout=READY)
            except Failure:
                raise Failure("weston made no socket within %.0f s; its log: %s" % (
                    READY, self.log("weston.log")[-1500:] or "(empty)"))
            if weston.poll() is not None:
                raise Skip("weston cannot start: " + self.log("weston.log")[-500:])
            self.env["WAYLAND_DISPLAY"] = socket

    def enable_accessibility(self):
        """Turns accessibility on, as a screen reader does: the toolkit then
        connects to the accessibility bus at start-up."""
        xdisplay.enable_accessibility(wait_until)

    def a11y_bus_pids(self):
        """The processes connected to the accessibility bus (for reports)."""
        try:
            session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
            address = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                        "GetAddress", None, None, Gio.DBusCallFlags.NONE, -1,
                                        None).unpack()[0]
            bus = Gio.DBusConnection.new_for_address_sync(
                address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
                | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
            names = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                  "org.freedesktop.DBus", "ListNames", None, None,
                                  Gio.DBusCallFlags.NONE, -1, None).unpack()[0]
            pids = {}
            for name in names:
                if name.startswith(":"):
                    pids[name] = bus.call_sync(
                        "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                        "GetConnectionUnixProcessID", GLib.Variant("(s)", (name,)), None,
                        Gio.DBusCallFlags.NONE, -1, None).unpack()[0]
            return sorted(set(pids.values()))
        except GLib.Error as e:
            return "unknown (%s)" % e.message

    def start_program(self):
        env = dict(self.env)
        env["QT_QPA_PLATFORM"] = "xcb" if self.kind == "x11" else "wayland"
        env.update(self.extra_env)
        self.program_process = self.spawn([self.program], "program.log", env)
        pid = self.program_process.pid

        def registered():
            """(pid, name) of every application on the bus."""
            desktop = pyatspi.Registry.getDesktop(0)
            # Read the registry's list anew: a cached one may predate the program.
            desktop.clear_cache()
            apps = []
            for i in range(desktop.childCount):
                try:
                    app = desktop.getChildAtIndex(i)
                    apps.append((app.get_process_id(), app.name, app))
                except (GLib.Error, RuntimeError, AttributeError):  # one that just went away
                    continue
            return apps

        def application():
            if self.program_process.poll() is not None:
                raise Failure("the program ended at start with status %d: %s" % (
                    self.program_process.returncode, self.log("program.log")[-1000:]))
            return next((app for p, _, app in registered() if p == pid), None)

        # The start may be slow on a loaded machine or under a sanitizer.
        try:
            self.app = wait_until("the program on the accessibility bus", application,
                                  timeout=READY)
        except Failure:
            raise Failure("the program (pid %d) never appeared on the accessibility bus; there: %s;"
                          " connected to that bus: %s; its log: %s" % (
                              pid, [(p, n) for p, n, _ in registered()], self.a11y_bus_pids(),
                              self.log("program.log")[-1000:]))
        self.window = wait_until("the window Quorvel", lambda: next(
            (w for w in self.app if w is not None and w.name == "Quorvel"
             and not role_is(w, pyatspi.ROLE_ALERT)), None))
        if self.kind == "x11":
            self.wait_focus(self.button("R suggerita"), "the start focus on R suggerita")
        return self

    def start(self):
        self.start_display()
        self.enable_accessibility()
        return self.start_program()

    def stop(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
        for process in reversed(self.processes):
            try:
                process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        if self.display:
            self.display.stop()
        shutil.rmtree(self.scratch, ignore_errors=True)

    def program_exit(self, timeout=DEADLINE):
        try:
            return self.program_process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise Failure("the program is still running")

    # -- finding controls --------------------------------------------------

    def find(self, role, name=None, description=None, root=None):
        def look():
            for obj in walk(root or self.window):
                if obj.getRole() != role:
                    continue
                if name is not None and obj.name != name:
                    continue
                if description is not None and obj.description != description:
                    continue
                return obj
            return None
        what = "%s %r" % (pyatspi.Atspi.Role.get_name(role), name or description)
        return wait_until(what, look)

    def field(self, name):
        return self.find(pyatspi.ROLE_TEXT, name=name)

    def button(self, name, root=None):
        return self.find(pyatspi.ROLE_PUSH_BUTTON, name=name, root=root)

    def result(self, description):
        return self.find(pyatspi.ROLE_LABEL, description=description)

    def fields(self):
        """Every text field and result of the window: its name or
        description, and its text as assistive technology reads it."""
        texts = {}
        for obj in walk(self.window):
            if obj.getRole() == pyatspi.ROLE_TEXT:
                texts[obj.name] = obj.queryText().getText(0, -1)
            elif obj.getRole() == pyatspi.ROLE_LABEL and obj.description:
                texts[obj.description] = obj.name
        return texts

    def focused_name(self):
        """The name of the window's control that has the focus, if any."""
        return next((obj.name for obj in walk(self.window) if focused(obj)), None)

    def alert(self):
        return next((w for w in self.app if role_is(w, pyatspi.ROLE_ALERT)), None)

    def wait_alert(self):
        return wait_until("the message box", self.alert)

    def wait_no_alert(self):
        wait_until("the message box to close", lambda: self.alert() is None)

    def wait_ok_ready(self, ok, what):
        """OK takes Enter and Space: on X11 it has the focus. Headless weston
        has no keyboard, so no window is activated and nothing has the focus;
        there OK must be the box's default button, which Enter presses."""
        if self.kind == "x11":
            self.wait_focus(ok, "%s: the focus on OK" % what)
        else:
            wait_until("%s: OK the default button" % what,
                       lambda: ok.getState().contains(pyatspi.STATE_IS_DEFAULT))

    def wait_focus(self, obj, what):
        wait_until(what, lambda: focused(obj))

    # -- acting as a person or as assistive technology ---------------------

    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], env=self.env, check=True)

    def key(self, *names):
        """Real key presses through XTest (X11 only)."""
        assert self.kind == "x11", "real keys are sent only on X11"
        self.xdotool("key", "--delay", "20", *names)

    def type_into(self, field, text):
        """X11: focus the field and type with real key events (XTest).
        Wayland: AT-SPI's editable-text interface."""
        if self.kind == "x11":
            field.queryComponent().grabFocus()
            self.wait_focus(field, "the focus in %r" % field.name)
            self.key("ctrl+a", "BackSpace")
            if text:
                self.xdotool("type", "--delay", "10", "--", text)
        else:
            field.queryEditableText().setTextContents(text)
        wait_until("%r to hold %r" % (field.name, text),
                   lambda: field.queryText().getText(0, -1) == text)

    def press(self, button):
        """The AT-SPI Press action; it returns before the click has run."""
        action = button.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        if "Press" not in names:
            raise Failure("%r has no Press action: %s" % (button.name, names))
        action.doAction(names.index("Press"))

    def click(self, button):
        """A real pointer click in the middle of the button (X11)."""
        x, y, w, h = button.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        self.xdotool("mousemove", "--sync", str(x + w // 2), str(y + h // 2), "click", "1")

    def activate(self, button):
        """A pointer click on X11, the Press action on Wayland."""
        if self.kind == "x11":
            self.click(button)
        else:
            self.press(button)

    def signal_program(self, number=signal.SIGTERM):
        self.program_process.send_signal(number)
