# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""The program's window on an X display, found by the boxes of its own
control table and driven and read from outside: its fields typed into, its
buttons clicked, its texts and its message box read by OCR; and the
scenarios that the window under wine and the page in the browsers share
(the worked example, the refusals, the Tab cycle).
"""

import collections
import os
import time

from harness.process import Failure, Timeout, wait_until
from harness.screen import BOX_ENLARGEMENTS, MESSAGE_ENLARGEMENTS, inked, ocr, plain  # noqa: F401

RESULT_CHARACTERS = "0123456789,.E+-"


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
    corner at `origin` on the screen, driven and read from outside, as
    `table` (harness/table.py's Table) lays it out; the results the worked
    example is to give, `expected` (by default the table's)."""

    # The pixels of a box's edge that its text is read without: its border,
    # and whatever marks the focus there.
    inset = 2

    def __init__(self, display, report, scratch, origin, table, expected=None):
        self.display = display
        self.report = report
        self.scratch = scratch
        self.origin = origin
        self.table = table
        self.expected = dict(table.results if expected is None else expected)
        self.boxes, self.tab_order = table.control_table()
        self.typed = dict(table.start_texts)
        self.readings = {}

    def client_point(self, name):
        """The middle of a control, on the screen."""
        left, top, width, height = self.boxes[name]
        return self.origin[0] + left + width // 2, self.origin[1] + top + height // 2

    def click(self, name):
        """A real click in the middle of a control."""
        self.display.click(*self.client_point(name))

    def picture(self):
        return self.display.screenshot(self.origin[0], self.origin[1], *self.table.client_area)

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
        self.expect_boxes("the start texts",
                          dict(self.table.start_texts, **{n: "" for n in self.table.results}))

    def calculate(self):
        """The worked example typed with real keys, then a real click on
        Calcola: C1, C2 and RB as expected."""
        for name, text in self.table.inputs.items():
            self.type_into(name, text)
        typed = dict(self.table.start_texts, **self.table.inputs)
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
