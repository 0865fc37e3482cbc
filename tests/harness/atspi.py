# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""The program as assistive technology sees it, on the accessibility bus of
the test's own D-Bus session (fixtures/orca.py's `desktop_bus`).

Controls are found by their accessible role and name (results by role and
description, since a result's name is its shown value), never by
coordinates or object names. Every wait polls with a deadline while it
dispatches the bus's events, so that a listener hears them; nothing waits
a fixed time. pyatspi is imported on first use, after the test's session
bus is set.

App(kind, process, env, log) waits for the program (a Popen) on the bus and
for its window; kind is "x11" (real keys and clicks through XTest) or
"wayland" (headless weston has no keyboard: AT-SPI's actions alone).
"""

import subprocess
import time

from harness.process import READY, Failure, Timeout

# Seconds for any one outcome on the bus: each comes within a second on a
# loaded 2-core machine, and a fault that fails every test (a field's name
# lost) then still fails each within the CTest limit, which names them.
DEADLINE = 10.0


def atspi():
    import gi
    gi.require_version("Atspi", "2.0")
    import pyatspi
    return pyatspi


def wait_until(what, predicate, timeout=DEADLINE):
    """Polls predicate, dispatching the bus's events meanwhile, until it
    returns something true, and returns that; raises Timeout at the
    deadline. An object that went away while it was read counts as not yet."""
    from gi.repository import GLib
    context = GLib.MainContext.default()
    end = time.monotonic() + timeout
    while True:
        while context.pending():
            context.iteration(False)
        try:
            value = predicate()
        except (GLib.Error, RuntimeError, LookupError):
            value = None
        if value:
            return value
        if time.monotonic() > end:
            raise Timeout("timed out after %.0f s waiting for %s" % (timeout, what))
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
    return obj.getState().contains(atspi().STATE_FOCUSED)


def applications():
    """(pid, name, application) of every application on the bus, the
    registry's list read anew (a cached one may predate a program)."""
    from gi.repository import GLib
    desktop = atspi().Registry.getDesktop(0)
    desktop.clear_cache()
    apps = []
    for i in range(desktop.childCount):
        try:
            app = desktop.getChildAtIndex(i)
            apps.append((app.get_process_id(), app.name, app))
        except (GLib.Error, RuntimeError, AttributeError):  # one that just went away
            continue
    return apps


def bus_pids():
    """The processes connected to the accessibility bus (for reports)."""
    from gi.repository import Gio, GLib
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
        pids = set()
        for name in names:
            if name.startswith(":"):
                pids.add(bus.call_sync(
                    "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                    "GetConnectionUnixProcessID", GLib.Variant("(s)", (name,)), None,
                    Gio.DBusCallFlags.NONE, -1, None).unpack()[0])
        bus.close_sync(None)
        return sorted(pids)
    except GLib.Error as e:
        return "unknown (%s)" % e.message


class Listener:
    """Records the bus's events of the given kinds: (type, role, text), the
    text an announcement's own or its source's name. stop() deregisters it:
    the registry outlives the test."""

    def __init__(self, *kinds):
        self.seen = []
        self.kinds = kinds
        for kind in kinds:
            atspi().Registry.registerEventListener(self._heard, kind)

    def _heard(self, event):
        if event.type.startswith("object:announcement"):
            self.seen.append((event.type, None, str(event.any_data)))
            return
        try:
            self.seen.append((event.type, event.source.getRole(), event.source.name))
        except Exception:  # an object gone before it was read
            self.seen.append((event.type, None, None))

    def stop(self):
        for kind in self.kinds:
            atspi().Registry.deregisterEventListener(self._heard, kind)


class App:
    """The running program on the accessibility bus, and the keys, clicks
    and actions a person or assistive technology uses on it."""

    def __init__(self, kind, process, env, log):
        self.kind, self.process, self.env, self.log = kind, process, env, log
        self.roles = atspi()  # roles, states and relations, as the tests name them

        def application():
            if process.poll() is not None:
                raise Failure("the program ended at start with status %d: %s" % (
                    process.returncode, log()[-1000:]))
            return next((app for pid, _, app in applications() if pid == process.pid), None)

        # The start may be slow on a loaded machine or under a sanitizer.
        try:
            self.app = wait_until("the program on the accessibility bus", application,
                                  timeout=READY)
        except Timeout:
            raise Failure("the program (pid %d) never appeared on the accessibility bus; there: %s;"
                          " connected to that bus: %s; its log: %s" % (
                              process.pid, [(p, n) for p, n, _ in applications()], bus_pids(),
                              log()[-1000:]))
        self.window = wait_until("the window Quorvel", lambda: next(
            (w for w in self.app if w is not None and w.name == "Quorvel"
             and not role_is(w, self.roles.ROLE_ALERT)), None))
        if kind == "x11":
            self.wait_focus(self.button("R suggerita"), "the start focus on R suggerita")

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
        what = "%s %r" % (self.roles.Atspi.Role.get_name(role), name or description)
        return wait_until(what, look)

    def field(self, name):
        return self.find(self.roles.ROLE_TEXT, name=name)

    def button(self, name, root=None):
        return self.find(self.roles.ROLE_PUSH_BUTTON, name=name, root=root)

    def result(self, description):
        return self.find(self.roles.ROLE_LABEL, description=description)

    def text(self, field):
        return self.roles.Atspi.Text.get_text(field, 0, -1)

    def fields(self):
        """Every text field and result of the window: its name or
        description, and its text as assistive technology reads it."""
        texts = {}
        for obj in walk(self.window):
            if obj.getRole() == self.roles.ROLE_TEXT:
                texts[obj.name] = self.text(obj)
            elif obj.getRole() == self.roles.ROLE_LABEL and obj.description:
                texts[obj.description] = obj.name
        return texts

    def focused_name(self):
        """The name of the window's control that has the focus, if any."""
        return next((obj.name for obj in walk(self.window) if focused(obj)), None)

    def alert(self):
        return next((w for w in self.app if role_is(w, self.roles.ROLE_ALERT)), None)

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
                       lambda: ok.getState().contains(self.roles.STATE_IS_DEFAULT))

    def wait_focus(self, obj, what):
        wait_until(what, lambda: focused(obj))

    def results_shown(self, expected):
        """A predicate: every result (by description) shows its text."""
        return lambda: all(self.result(d).name == v for d, v in expected.items())

    # -- acting as a person or as assistive technology ---------------------

    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], env=self.env, check=True, timeout=DEADLINE,
                       stdin=subprocess.DEVNULL)

    def key(self, *names):
        """Real key presses through XTest (X11 only)."""
        assert self.kind == "x11", "real keys are sent only on X11"
        self.xdotool("key", "--delay", "20", *names)

    def type(self, text):
        """Real typing through XTest (X11 only) into the control with the focus."""
        self.xdotool("type", "--delay", "10", "--", text)

    def type_into(self, field, text):
        """X11: focus the field and type with real key events (XTest).
        Wayland: AT-SPI's editable-text interface."""
        if self.kind == "x11":
            self.roles.Atspi.Component.grab_focus(field)
            self.wait_focus(field, "the focus in %r" % field.name)
            self.key("ctrl+a", "BackSpace")
            if text:
                self.type(text)
        else:
            self.roles.Atspi.EditableText.set_text_contents(field, text)
        wait_until("%r to hold %r" % (field.name, text), lambda: self.text(field) == text)

    def fill(self, values):
        """Types each value (field name: text) whose field holds another text."""
        for name, text in values.items():
            field = self.field(name)
            if self.text(field) != text:
                self.type_into(field, text)

    def press(self, button):
        """The AT-SPI Press action; it returns before the click has run.
        AT-SPI 2.46 has deprecated get_action_name for a get_name that its
        Python binding does not offer (an Accessible's own get_name hides
        it), and Qt's bridge answers no localized name: the deprecated call
        it is, and pytest reports it."""
        Action = self.roles.Atspi.Action
        names = [Action.get_action_name(button, i) for i in range(Action.get_n_actions(button))]
        if "Press" not in names:
            raise Failure("%r has no Press action: %s" % (button.name, names))
        Action.do_action(button, names.index("Press"))

    def click(self, button):
        """A real pointer click in the middle of the button (X11)."""
        Atspi = self.roles.Atspi
        box = Atspi.Component.get_extents(button, Atspi.CoordType.SCREEN)
        x, y, w, h = box.x, box.y, box.width, box.height
        self.xdotool("mousemove", "--sync", str(x + w // 2), str(y + h // 2), "click", "1")

    def activate(self, button):
        """A pointer click on X11, the Press action on Wayland."""
        if self.kind == "x11":
            self.click(button)
        else:
            self.press(button)

    def exit_status(self, timeout=DEADLINE):
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise Failure("the program is still running %.0f s later" % timeout)
