# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""The window's own control table, its bindings and the core's messages, as
the build's form.json (make_form_json, from form/) gives them, which the
environment's QUORVEL_FORM names (CMake sets it for each test); and the
shared cases of designs and refusals, tests/cases/window_cases.json: the
worked example among them. Every outside-in test reads the window from here
and parses no C++.
"""

import collections
import json
import os
import re

from harness.process import Failure

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.realpath(__file__))))
WINDOW_CASES = os.path.join(SOURCE, "tests", "cases", "window_cases.json")
FORM_JSON = os.environ.get("QUORVEL_FORM", "")


def _load_form():
    """The build's form.json, read once at import."""
    if not FORM_JSON:
        raise SystemExit("QUORVEL_FORM is not set: it names the build's form.json")
    try:
        with open(FORM_JSON, encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError) as e:
        raise SystemExit("QUORVEL_FORM: cannot read %s: %s" % (FORM_JSON, e))


FORM = _load_form()

TWIPS_PER_PIXEL = FORM["twipsPerPixel"]
# The client area in pixels at 96 dpi.
CLIENT_AREA = tuple(v // TWIPS_PER_PIXEL for v in FORM["clientArea"][2:])
WINDOW_RED = tuple(FORM["windowRed"])
# The input fields' texts at start, from the table.
START_TEXTS = {c["name"]: c["caption"] for c in FORM["controls"] if c["kind"] == "Field"}
# The worked example of the shared cases: zeta and RA keep their start
# values. Under Italian number settings every result carries the decimal
# comma.
WORKED_EXAMPLE = "worked example, 0 dB"
# The refusals of an empty field, as the calculation checks ft before A.
EMPTY_GAIN = FORM["messages"]["calculate"]["Text3"]["empty"]
EMPTY_CUTOFF = FORM["messages"]["calculate"]["Text2"]["empty"]


def with_separator(results, separator):
    """The results as written with another decimal separator."""
    return {name: text.replace(",", separator) for name, text in results.items()}


def _worked_example():
    """The worked example's typed texts (those that differ from the start
    texts) and its results under Italian number settings."""
    with open(WINDOW_CASES, encoding="utf-8") as f:
        cases = {case["name"]: case for case in json.load(f)["cases"]}
    if WORKED_EXAMPLE not in cases:
        raise SystemExit("%s has no case %r" % (WINDOW_CASES, WORKED_EXAMPLE))
    case = cases[WORKED_EXAMPLE]
    typed = {n: t for n, t in case["inputs"].items() if START_TEXTS.get(n) != t}
    return typed, {n: t.replace(".", ",") for n, t in case["results"].items()}


INPUTS, RESULTS = _worked_example()

Control = collections.namedtuple("Control", (
    "name kind caption box points bold fill border align tab reach buddy "
    "accessible_name accessible_description"))


def controls():
    """Every row of the window's own control table, in its order, as
    Control tuples: box in twips (left, top, width, height), caption and
    names as texts, tab -1 for a control that never takes focus, reach in
    twips (0: none)."""
    return [Control(
        name=c["name"], kind=c["kind"], caption=c["caption"], box=tuple(c["box"]),
        points=float(c["points"]), bold=c["bold"], fill=c["fill"], border=c["border"],
        align=c["align"], tab=c["tab"], reach=c["reach"], buddy=c["buddy"],
        accessible_name=c["accessibleName"],
        accessible_description=c["accessibleDescription"]) for c in FORM["controls"]]


def announcement(button, results):
    """What a screen reader is told after the button's design action wrote
    results (control name: text): the button's announcement in form.json
    (form/announcement.h), each "{name}" filled in with its text."""
    patterns = {b["name"]: b.get("announcement") for b in FORM["buttons"]}
    if not patterns.get(button):
        raise Failure("%s: %s has no announcement" % (FORM_JSON, button))
    missing = [n for n in re.findall(r"\{([^{}]*)\}", patterns[button]) if n not in results]
    if missing:
        raise Failure("%s announces %s, of which no text is given" % (button, missing))
    return re.sub(r"\{([^{}]*)\}", lambda m: results[m.group(1)], patterns[button])


def announcement_parts(button, results):
    """The announcement's parts, one a result, as a screen reader may speak
    them one by one."""
    return announcement(button, results).split(FORM["announcementSeparator"])


def control_table():
    """Each control's box in pixels, (left, top, width, height) in the client
    area, and the controls in their tab order, read from the window's own
    control table."""
    rows = controls()
    boxes = {c.name: tuple(v // TWIPS_PER_PIXEL for v in c.box) for c in rows}
    tabs = {c.tab: c.name for c in rows if c.tab >= 0}
    for name in list(START_TEXTS) + list(RESULTS) + ["Command1"]:
        if name not in boxes:
            raise Failure("%s is not in %s" % (name, FORM_JSON))
    if len(boxes) != 40 or sorted(tabs) != list(range(len(tabs))):
        raise Failure("%s: read %d controls and the tab positions %s" % (
            FORM_JSON, len(boxes), sorted(tabs)))
    return boxes, [tabs[i] for i in sorted(tabs)]


def window_cases():
    """The shared table of designs and refusals (tests/cases/window_cases.json):
    each case a dict with its name, the five input texts, the buttons pressed
    first ("first", if any), the button pressed, and either the result
    fields' texts (with '.' for the decimal separator) or the message; or,
    for "Azzera", the fields it empties ("empties") and those it keeps
    ("keeps")."""
    with open(WINDOW_CASES, encoding="utf-8") as f:
        cases = json.load(f)["cases"]
    names = {c.name for c in controls()}
    for case in cases:
        where = "%s, case %r" % (WINDOW_CASES, case.get("name"))
        if [key in case for key in ("results", "message", "empties")].count(True) != 1:
            raise Failure("%s: has not one of results, a message and the fields emptied"
                          % where)
        unknown = [n for n in list(case["inputs"]) + list(case.get("results", {}))
                   + case.get("first", []) + case.get("empties", []) + case.get("keeps", [])
                   + [case["press"]] if n not in names]
        if unknown:
            raise Failure("%s: names no control of the table: %s" % (where, unknown))
    return cases
