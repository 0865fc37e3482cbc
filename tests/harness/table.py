# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""The window's own control table, its bindings and the core's messages, as
the build's form.json (make_form_json, from form/) gives them; and the
shared cases of designs and refusals, tests/cases/window_cases.json, the
worked example among them. Every outside-in test reads the window from here
and parses no C++.

Nothing is read at import: a test gets the table from the `table` fixture
(harness/fixtures/run.py), which reads the form.json that the environment's
QUORVEL_FORM names (CMake sets it for each test), so that a test that needs
no table runs wherever it is collected, whatever else is installed.

- Table.read(path): the table of that form.json; Failure when it cannot be
  read or is no JSON.
- cases(): the shared cases as written, read from the source alone (no
  table needed); worked_example(): its case WORKED_EXAMPLE, the one worked
  example of every suite (Failure when the file has no such case).
"""

import collections
import json
import os
import re

from harness.process import Failure

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.realpath(__file__))))
WINDOW_CASES = os.path.join(SOURCE, "tests", "cases", "window_cases.json")
# The worked example of the shared cases, in every suite: zeta and RA keep
# their start values, the gain is 6 dB (so that RB is no zero).
WORKED_EXAMPLE = "worked example, 6 dB"

Control = collections.namedtuple("Control", (
    "name kind caption box points bold fill border align tab reach buddy "
    "accessible_name accessible_description"))


def with_separator(results, separator):
    """The results as written with another decimal separator."""
    return {name: text.replace(",", separator) for name, text in results.items()}


def cases():
    """The shared cases of tests/cases/window_cases.json, as written."""
    with open(WINDOW_CASES, encoding="utf-8") as f:
        return json.load(f)["cases"]


def worked_example():
    """The worked example's case: its name, inputs, button and results
    (with '.' for the decimal separator)."""
    found = [case for case in cases() if case["name"] == WORKED_EXAMPLE]
    if not found:
        raise Failure("%s has no case %r" % (WINDOW_CASES, WORKED_EXAMPLE))
    return found[0]


class Table:
    """One build's form.json, read."""

    def __init__(self, path, form):
        self.path, self.form = path, form
        self.twips_per_pixel = form["twipsPerPixel"]
        # The client area in pixels at 96 dpi.
        self.client_area = tuple(v // self.twips_per_pixel for v in form["clientArea"][2:])
        self.window_red = tuple(form["windowRed"])
        self.messages = form["messages"]
        # The input fields' texts at start, from the table.
        self.start_texts = {c["name"]: c["caption"] for c in form["controls"]
                            if c["kind"] == "Field"}
        # The refusals of an empty field, as the calculation checks ft before A.
        self.empty_gain = self.messages["calculate"]["Text3"]["empty"]
        self.empty_cutoff = self.messages["calculate"]["Text2"]["empty"]
        # The worked example's typed texts (those that differ from the start
        # texts) and its results under Italian number settings, each with
        # the decimal comma.
        case = worked_example()
        self.inputs = {n: t for n, t in case["inputs"].items() if self.start_texts.get(n) != t}
        self.results = {n: t.replace(".", ",") for n, t in case["results"].items()}

    @classmethod
    def read(cls, path):
        try:
            with open(path, encoding="utf-8") as f:
                return cls(path, json.load(f))
        except (OSError, ValueError) as e:
            raise Failure("cannot read the build's form.json %s: %s" % (path, e))

    def controls(self):
        """Every row of the window's own control table, in its order, as
        Control tuples: box in twips (left, top, width, height), caption and
        names as texts, tab -1 for a control that never takes focus, reach
        in twips (0: none)."""
        return [Control(
            name=c["name"], kind=c["kind"], caption=c["caption"], box=tuple(c["box"]),
            points=float(c["points"]), bold=c["bold"], fill=c["fill"], border=c["border"],
            align=c["align"], tab=c["tab"], reach=c["reach"], buddy=c["buddy"],
            accessible_name=c["accessibleName"],
            accessible_description=c["accessibleDescription"]) for c in self.form["controls"]]

    def announcement(self, button, results):
        """What a screen reader is told after the button's design action
        wrote results (control name: text): the button's announcement in
        form.json (form/announcement.h), each "{name}" filled in with its
        text."""
        patterns = {b["name"]: b.get("announcement") for b in self.form["buttons"]}
        if not patterns.get(button):
            raise Failure("%s: %s has no announcement" % (self.path, button))
        missing = [n for n in re.findall(r"\{([^{}]*)\}", patterns[button]) if n not in results]
        if missing:
            raise Failure("%s announces %s, of which no text is given" % (button, missing))
        return re.sub(r"\{([^{}]*)\}", lambda m: results[m.group(1)], patterns[button])

    def announcement_parts(self, button, results):
        """The announcement's parts, one a result, as a screen reader may
        speak them one by one."""
        return self.announcement(button, results).split(self.form["announcementSeparator"])

    def control_table(self):
        """Each control's box in pixels, (left, top, width, height) in the
        client area, and the controls in their tab order, read from the
        window's own control table."""
        rows = self.controls()
        boxes = {c.name: tuple(v // self.twips_per_pixel for v in c.box) for c in rows}
        tabs = {c.tab: c.name for c in rows if c.tab >= 0}
        for name in list(self.start_texts) + list(self.results) + ["Command1"]:
            if name not in boxes:
                raise Failure("%s is not in %s" % (name, self.path))
        if len(boxes) != 40 or sorted(tabs) != list(range(len(tabs))):
            raise Failure("%s: read %d controls and the tab positions %s" % (
                self.path, len(boxes), sorted(tabs)))
        return boxes, [tabs[i] for i in sorted(tabs)]

    def window_cases(self):
        """The shared table of designs and refusals (cases()), each checked
        against the control table: each case a dict with its name, the five
        input texts, the buttons pressed first ("first", if any), the button
        pressed, and either the result fields' texts (with '.' for the
        decimal separator) or the message; or, for "Azzera", the fields it
        empties ("empties") and those it keeps ("keeps")."""
        rows = cases()
        names = {c.name for c in self.controls()}
        for case in rows:
            where = "%s, case %r" % (WINDOW_CASES, case.get("name"))
            if [key in case for key in ("results", "message", "empties")].count(True) != 1:
                raise Failure("%s: has not one of results, a message and the fields emptied"
                              % where)
            unknown = [n for n in list(case["inputs"]) + list(case.get("results", {}))
                       + case.get("first", []) + case.get("empties", []) + case.get("keeps", [])
                       + [case["press"]] if n not in names]
            if unknown:
                raise Failure("%s: names no control of the table: %s" % (where, unknown))
        return rows

    def case(self, name):
        """The shared case of that name, checked."""
        found = [case for case in self.window_cases() if case["name"] == name]
        if not found:
            raise Failure("%s has no case %r" % (WINDOW_CASES, name))
        return found[0]
