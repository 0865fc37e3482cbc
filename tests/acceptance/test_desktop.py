# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""The program driven as a person drives it, through the accessibility bus
of the run's own D-Bus session, on a real display server: Xvfb with
openbox (--server x11) or headless weston (--server wayland), one for the
module, and a program of each test's own. Orca, the screen reader, is a
client on X11.

The control table, the messages and the worked example come from the
build's form.json (QUORVEL_FORM) and tests/cases/window_cases.json; the
program is QUORVEL_PROGRAM. Fields are found by their accessible names,
results by their descriptions (harness/atspi.py). On Wayland, where
headless weston has no keyboard, fields are set and buttons pressed through
AT-SPI's actions; the scenarios that need real keys or a window manager's
frame run on X11 alone.
"""

import subprocess

import pytest

from harness.atspi import App, Listener, wait_until
from harness.process import Failure
from harness.table import worked_example

OUT_OF_SCALE_GAIN = "6000"  # with RA "1e308", RB = RA (K - 1) is beyond a double


class Words:
    """The window as a screen reader names it, from the build's table: the
    worked example's texts by each field's accessible name (`inputs`) and
    results by each result's description (`results`), as Calcola announces
    them (`announced`); the focusable controls in tab order, each by the
    name a screen reader gives it (a field's accessible name, a button's
    caption)."""

    def __init__(self, table):
        self.table = table
        self.messages = table.messages
        self.by_name = {c.name: c for c in table.controls()}
        self.example = worked_example()
        self.inputs = {self.by_name[n].accessible_name: t
                       for n, t in self.example["inputs"].items()}
        self.c1, self.c2, self.rb, self.r_suggested = (
            self.by_name[n].accessible_description
            for n in ("Label13", "Label19", "Label22", "Label28"))
        self.results = {self.by_name[n].accessible_description: t
                        for n, t in self.example["results"].items()}
        self.announced = table.announcement("Command1", self.example["results"])
        by_tab = sorted(self.by_name.values(), key=lambda c: c.tab)
        self.tab_order = [c.accessible_name if c.kind == "Field" else c.caption
                          for c in by_tab if c.tab >= 0]
        self.buttons = [c.caption for c in by_tab if c.kind == "Button"]
        self.fields_in_tab_order = [c.accessible_name for c in by_tab if c.kind == "Field"]
        self.image_name = self.by_name["Image1"].accessible_name

    def message(self, path):
        """The message at that path of form.json's messages."""
        found = self.messages
        for key in path:
            found = found[key]
        return found


@pytest.fixture(scope="module")
def w(table):
    return Words(table)


def start(program, **environment):
    """The test's own program on the module's display server, as the
    accessibility bus shows it."""
    started = program.start(**environment)
    return App(program.desktop.kind, started.process, started.env, started.log)


@pytest.fixture
def app(desktop_bus, program):
    return start(program)


def test_worked_example_typed_end_to_end(app, w):
    app.fill(w.inputs)
    app.activate(app.button("Calcola"))
    wait_until("C1, C2 and RB of the worked example", app.results_shown(w.results))
    app.activate(app.button("R suggerita"))
    wait_until("R suggerita for ft 1000", app.results_shown({w.r_suggested: "100E+02"}))


# Every kind of refusal: the field changed from the worked example, its text,
# the exact message of the box, and (X11) the key that closes the box.
# The message's place in form.json's messages.
REFUSALS = [
    pytest.param(field, text, message, key, id=kind)
    for kind, field, text, message, key in [
        ("empty", "Text1", "", ("calculate", "Text1", "empty"), "Return"),
        ("zero", "Text4", "0", ("calculate", "Text4", "zero"), "Escape"),
        ("bad character", "Text5", "10k", ("calculate", "Text5", "character"), "Return"),
        ("negative", "Text3", "-3", ("calculate", "Text3", "negative"), "Escape"),
        ("too large", "Text2", "1e400", ("calculate", "Text2", "tooLarge"), "Return"),
        ("out of scale", "Text5", "1e308", ("outOfScale",), "Escape"),
    ]]


@pytest.mark.parametrize("field, text, message, key", REFUSALS)
def test_refusal_shows_its_message_and_changes_no_field(app, w, field, text, message, key):
    values = dict(w.inputs)
    values[w.by_name[field].accessible_name] = text
    if message == ("outOfScale",):
        values[w.by_name["Text3"].accessible_name] = OUT_OF_SCALE_GAIN
    message = w.message(message)
    app.fill(values)
    before = app.fields()
    app.press(app.button("Calcola"))
    box = app.wait_alert()
    app.find(app.roles.ROLE_LABEL, name=message, root=box)
    ok = app.button("OK", root=box)
    app.wait_ok_ready(ok, "the box")
    if app.kind == "x11":
        app.key(key)  # Enter closes the box, and so does Esc
    else:
        app.press(ok)
    app.wait_no_alert()
    after = app.fields()
    changed = {k: (before.get(k), v) for k, v in after.items() if before.get(k) != v}
    assert not changed, "the refusal changed fields: %s" % changed


@pytest.mark.only(server="x11")
def test_keyboard_only_from_the_start(app, w):
    order = []
    for _ in range(9):
        app.key("Tab")
        order.append(wait_until("the focus after Tab", app.focused_name))
    # From the first stop, nine Tabs go round to it again.
    assert order == w.tab_order[1:] + w.tab_order[:1], "Tab visited %s" % order
    app.key("shift+Tab")
    app.wait_focus(app.button("Esci"), "Shift+Tab back to Esci")
    app.key("shift+Tab", "shift+Tab")
    app.wait_focus(app.button("Calcola"), "Shift+Tab back to Calcola")
    # From "Calcola", Tab on to each field in tab order, type its value with
    # real keys, and Tab on to "Calcola"; there Space calculates.
    app.key("Tab", "Tab", "Tab", "Tab")
    for name in w.fields_in_tab_order:
        field = app.field(name)
        app.wait_focus(field, "the focus in %r" % name)
        app.key("ctrl+a", "BackSpace")
        app.type(w.inputs[name])
        wait_until("%r to hold its value" % name, lambda: app.text(field) == w.inputs[name])
        app.key("Tab")
    app.wait_focus(app.button("Calcola"), "the focus on Calcola")
    app.key("space")
    wait_until("the results after Space on Calcola", app.results_shown(w.results))


def test_reset_then_calculate_refuses_the_empty_field(app, w):
    app.fill(w.inputs)
    app.press(app.button("Calcola"))
    wait_until("the results", app.results_shown(w.results))
    app.press(app.button("Azzera"))
    wait_until("empty fields", lambda: all(v == "" for v in app.fields().values()))
    app.press(app.button("Calcola"))
    box = app.wait_alert()
    app.find(app.roles.ROLE_LABEL, name=w.messages["calculate"]["Text1"]["empty"], root=box)
    app.press(app.button("OK", root=box))
    app.wait_no_alert()


def test_italian_number_settings_show_the_comma(desktop_bus, program, w):
    app = start(program, LC_ALL="it_IT.UTF-8")
    app.fill(w.inputs)
    app.press(app.button("Calcola"))
    wait_until("results with the comma",
               app.results_shown({d: v.replace(".", ",") for d, v in w.results.items()}))


@pytest.mark.only(server="x11")
def test_closing_through_the_frame_ends_the_program(app):
    # The window manager closes the window as its frame's close button does.
    subprocess.run(["wmctrl", "-c", "Quorvel"], env=app.env, check=True, timeout=20,
                   stdin=subprocess.DEVNULL)
    status = app.exit_status()
    assert status == 0, "closing through the frame ended the program with status %d" % status


def test_names_for_a_screen_reader(app, w):
    for name in w.inputs:
        field = app.field(name)
        labels = [t for r in field.getRelationSet()
                  if r.getRelationType() == app.roles.RELATION_LABELLED_BY
                  for t in (r.getTarget(i) for i in range(r.getNTargets()))]
        assert labels and all(label.name == name for label in labels), \
            "%r is labelled by %s" % (name, [label.name for label in labels])
    for name in w.buttons:
        app.button(name)
    image = app.find(app.roles.ROLE_IMAGE, name=w.image_name)
    for part in ("R in serie", "Vi", "ingresso +", "C1", "Vo", "C2", "a massa", "RB",
                 "ingresso \u2212", "RA"):
        assert part in image.description, \
            "the schematic's description lacks %r: %r" % (part, image.description)
    for description in (w.c1, w.c2, w.rb, w.r_suggested):
        assert app.result(description).name == "", "%r is not empty at start" % description
    app.fill(w.inputs)
    app.press(app.button("Calcola"))
    wait_until("each result read as its shown value", app.results_shown(w.results))


@pytest.fixture
def events():
    listener = Listener("window:activate", "object:state-changed:showing",
                        "object:announcement")
    yield listener.seen
    listener.stop()


def test_the_box_and_the_results_are_announced(app, events, w):
    app.press(app.button("R suggerita"))
    box = app.wait_alert()
    # Orca speaks an alert when its window is activated. Headless weston has
    # no keyboard, so no window is ever activated there: the alert's window
    # showing is what is sent.
    opened = "window:activate" if app.kind == "x11" else "object:state-changed:showing"
    try:
        wait_until(opened + " of the alert", lambda: any(
            t.startswith(opened) and r == app.roles.ROLE_ALERT for t, r, _ in events))
    except Failure:
        raise Failure("no %s of the alert; events seen: %s" % (opened, events))
    app.press(app.button("OK", root=box))
    app.wait_no_alert()
    # Results are announced without the focus moving: an announcement
    # (Qt 6.8) or a notification that shows (Qt 6.4).
    del events[:]
    app.fill(w.inputs)
    app.press(app.button("Calcola"))

    def results_announced():
        return any(w.announced in (text or "") for t, role, text in events
                   if t.startswith("object:announcement")
                   or (t.startswith("object:state-changed:showing")
                       and role == app.roles.ROLE_NOTIFICATION))
    try:
        wait_until("the results announced", results_announced)
    except Failure:
        raise Failure("no announcement of the results; events seen: %s" % events)


@pytest.mark.only(server="x11")
def test_orca_speaks_the_refusal_the_fields_and_the_results(desktop_bus, desktop, orca, program, w):
    # Orca starts before the program, as on a desktop.
    reader = orca.start(desktop.env)
    app = start(program)
    # The refused "R suggerita", right after start.
    mark = reader.mark()
    app.key("space")
    reader.expect(mark, "alert Quorvel", w.messages["suggest"]["Text2"]["empty"],
                  ("OK push button", "OK button"))  # Orca 43, Orca 47
    app.key("Escape")
    app.wait_no_alert()
    # Each field's meaning and unit when it takes the focus, typed with real
    # keys; then Space on "Calcola" and the results spoken.
    for name in w.fields_in_tab_order:
        mark = reader.mark()
        app.key("Tab")
        reader.expect(mark, name + " text")
        app.key("ctrl+a", "BackSpace")
        app.type(w.inputs[name])
    mark = reader.mark()
    app.key("Tab")
    reader.expect(mark, ("Calcola push button", "Calcola button"))
    mark = reader.mark()
    app.key("space")
    reader.expect(mark, *w.table.announcement_parts("Command1", w.example["results"]))
    assert app.button("Calcola").getState().contains(app.roles.STATE_FOCUSED), \
        "the focus left Calcola"
    wait_until("the results", app.results_shown(w.results))
