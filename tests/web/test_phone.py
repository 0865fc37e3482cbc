# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""The web page on phones and tablets, under it-IT.

chromium: Debian's Chromium, headless, made a phone or a tablet through its
DevTools protocol (harness/phone.py: the screen's size and orientation,
three device pixels to the CSS pixel, touch, a phone's user agent and
platform), on each screen of SCREENS with each agent of AGENTS, the page
loaded anew for each test:
- the page is laid out at the screen's width and nothing is wider than the
  screen; no control is hidden, past an edge or over another, no caption is
  cut, read top to bottom the controls come in the document's order, the
  focusable ones in the table's tab order; every field and button is at
  least 44 x 44 CSS pixels, every text at least 12 (harness/layout.py);
- a tap on each field puts the focus there, in an input that asks for the
  decimal keyboard; text sent as an on-screen keyboard sends it lands in
  the field: the worked example so entered, a tap on "Calcola" shows C1,
  C2 and RB with the decimal comma;
- on each screen (its layout is the screen's alone, whatever the agent), a
  tap on "Azzera" empties the fields, a tap on "Calcola" opens the message
  box, modal, with the refusal's message: the whole box inside the screen,
  its text whole, one button, OK, at least 44 x 44; a tap on OK closes it.
webkit: WebKitGTK's MiniBrowser full screen on a screen of Xvfb 360 x 740:
the page 360 CSS pixels wide, with the same layout.
Every test ends with nothing in the console that it did not find there.
"""

import json

import pytest

from harness import phone as device
from harness.browsers import ELEMENTS
from harness.layout import DIALOG, DIALOG_TEXT, SLACK, TOUCH_TARGET, layout_problems
from harness.phone import AGENTS, NARROW, wait_ready
from harness.process import Failure, Timeout, wait_until
from harness.table import worked_example as the_worked_example

ENGINES = ("chromium", "webkit")
pytestmark = pytest.mark.x11(size=NARROW)
# The screens, in CSS pixels: (what, width, height).
SCREENS = [
    ("phone-portrait", 360, 740),
    ("phone-portrait", 390, 844),
    ("phone-landscape", 844, 390),
    ("tablet-portrait", 820, 1180),
]
FIRST_AGENT = next(iter(AGENTS))
DEVICES = [pytest.param(screen, agent, id="%s-%dx%d-%s" % (screen[0], screen[1], screen[2], agent))
           for screen in SCREENS for agent in AGENTS]
TAP_DEADLINE = 5.0  # from a tap to what it does

# The message box as the page shows it: open and modal, its text, and the
# rectangles, in CSS pixels of the viewport, of the box, its text and each
# of its buttons, with the sizes of the box's content and of its text
# against their boxes'. Takes the ids of the box and of its text.
MESSAGE_BOX = r"""(function (ids) {
  var d = document.getElementById(ids[0]), text = document.getElementById(ids[1]);
  function rect(e) {
    var r = e.getBoundingClientRect();
    return {left: r.left, top: r.top, right: r.right, bottom: r.bottom,
            width: r.width, height: r.height};
  }
  var root = document.documentElement;
  return {open: d.open, modal: d.matches(':modal'), text: text.textContent,
          viewport: [Math.min(root.clientWidth, innerWidth),
                     Math.min(root.clientHeight, innerHeight)],
          box: rect(d), words: rect(text),
          buttons: @ELEMENTS@(d, 'button').map(function (b) {
            return [b.id, rect(b)]; }),
          scroll: {box: [d.scrollWidth, d.clientWidth, d.scrollHeight, d.clientHeight],
                   words: [text.scrollWidth, text.clientWidth, text.scrollHeight,
                           text.clientHeight]}};
})(%s)""".replace("@ELEMENTS@", ELEMENTS)
# The values of the elements with the ids given.
VALUES = ("(function (names) { var r = {}; names.forEach(function (n) {"
          " r[n] = document.getElementById(n).value; }); return r; })(%s)")
TEXTS = ("(function (names) { var r = {}; names.forEach(function (n) {"
         " r[n] = document.getElementById(n).textContent; }); return r; })(%s)")


def ids(table):
    """The controls' ids in the table's order, the heading first."""
    return [c.name for c in table.controls()]


def worked_example():
    """The worked example's five inputs, its button and, under it-IT, its
    results."""
    case = the_worked_example()
    return case["inputs"], case["press"], {
        name: text.replace(".", ",") for name, text in case["results"].items()}


def empty_refusal(table):
    """The refusal of "Calcola" with every field empty: the button and the
    message, from the case table."""
    for case in table.window_cases():
        if case["press"] == "Command1" and "message" in case and \
                not any(case["inputs"].values()):
            return case["press"], case["message"]
    raise Failure("the case table has no case of Calcola with every field empty")


def as_phone(phone, site, width, height, agent):
    """The page loaded anew on the phone or tablet, its core ready; what its
    console held before."""
    before = len(phone.errors())
    device.emulate(phone, width, height, agent)
    phone.open(site.url)
    wait_ready(phone, "%d x %d, %s" % (width, height, agent))
    return before


def assert_console_clean(browser, before):
    errors = browser.errors()[before:]
    assert not errors, "the console shows: %s" % " | ".join(errors)


def assert_layout(browser, width, table):
    problems, _ = layout_problems(browser, width, ids(table), table.control_table()[1])
    assert not problems, "laid out %d CSS px wide: %s" % (width, "; ".join(problems))


@pytest.mark.only(engine="chromium")
@pytest.mark.parametrize("screen, agent", DEVICES)
def test_phone_layout(phone, site, table, screen, agent):
    what, width, height = screen
    before = as_phone(phone, site, width, height, agent)
    assert_layout(phone, width, table)
    assert_console_clean(phone, before)


@pytest.mark.only(engine="chromium")
@pytest.mark.parametrize("screen, agent", DEVICES)
def test_worked_example_by_touch(phone, site, screen, agent):
    """Each input tapped and sent as an on-screen keyboard sends text, then
    a tap on the button: the results shown."""
    what, width, height = screen
    before = as_phone(phone, site, width, height, agent)
    inputs, press, results = worked_example()
    for name, text in inputs.items():
        device.tap(phone, name)
        seen = {}

        def focused():
            seen["focus"] = phone.evaluate(
                "[document.activeElement.id, document.activeElement.tagName,"
                " document.activeElement.inputMode]")
            return seen["focus"][0] == name
        try:
            wait_until("a tap to focus %s" % name, focused, timeout=TAP_DEADLINE)
        except Timeout:
            raise Failure("a tap on %s left the focus on %s" % (name, seen.get("focus")))
        assert seen["focus"][1:] == ["INPUT", "decimal"], \
            "the tapped field %s is an %s with inputmode %r, not an INPUT with inputmode " \
            "'decimal'" % (name, *seen["focus"][1:])
        # As a person selects the text there before typing over it.
        phone.script("document.activeElement.select(), 0")
        device.insert_text(phone, text)
        value = phone.evaluate("document.getElementById(%s).value" % json.dumps(name))
        assert value == text, "%r sent by the on-screen keyboard to %s left it %r" % (
            text, name, value)
    device.tap(phone, press)
    seen = {}

    def shown():
        seen.update(phone.evaluate(TEXTS % json.dumps(list(results))))
        return seen == results
    try:
        wait_until("the results after a tap on %s" % press, shown)
    except Timeout:
        raise Failure("after a tap on %s the results are %s, expected %s; the page says %r" % (
            press, seen, results, phone.evaluate("document.body.innerText.slice(-200)")))
    assert_console_clean(phone, before)


def inside(rect, within):
    return (rect["left"] >= within["left"] - SLACK and rect["top"] >= within["top"] - SLACK
            and rect["right"] <= within["right"] + SLACK
            and rect["bottom"] <= within["bottom"] + SLACK)


def where_is(rect):
    return "from %.1f,%.1f to %.1f,%.1f" % (rect["left"], rect["top"], rect["right"],
                                           rect["bottom"])


def message_box_problems(box, message):
    """What is wrong with the message box as MESSAGE_BOX read it."""
    problems = []
    if not box["modal"] or box["text"] != message:
        problems.append("it is %s and says %r, expected modal and %r" % (
            "modal" if box["modal"] else "not modal", box["text"], message))
    width, height = box["viewport"]
    screen = {"left": 0, "top": 0, "right": width, "bottom": height}
    if not inside(box["box"], screen):
        problems.append("the box lies %s, past the screen's %d x %d CSS px" % (
            where_is(box["box"]), width, height))
    for part in ("words", "box"):
        sw, cw, sh, ch = box["scroll"][part]
        if sw > cw + 1 or sh > ch + 1:
            problems.append("%s takes %d x %d in %d x %d: it is cut" % (
                "its text" if part == "words" else "the box's content", sw, sh, cw, ch))
    if not inside(box["words"], box["box"]):
        problems.append("its text lies %s, out of the box %s" % (
            where_is(box["words"]), where_is(box["box"])))
    for name, rect in box["buttons"]:
        if rect["width"] < TOUCH_TARGET or rect["height"] < TOUCH_TARGET:
            problems.append("its button %s is %.1f x %.1f CSS px, smaller than %d x %d" % (
                name, rect["width"], rect["height"], TOUCH_TARGET, TOUCH_TARGET))
        if not inside(rect, box["box"]):
            problems.append("its button %s lies %s, out of the box" % (name, where_is(rect)))
    if len(box["buttons"]) != 1:
        problems.append("it has the buttons %s, expected one OK" % [
            name for name, _ in box["buttons"]])
    return problems


@pytest.mark.only(engine="chromium")
@pytest.mark.parametrize("screen", SCREENS, ids=["%s-%dx%d" % s for s in SCREENS])
def test_message_box_by_touch(phone, site, table, screen):
    """A tap on "Azzera", which empties the fields, then on the button,
    which refuses them: the message box, whole on the screen, its text
    whole, its OK a touch target; a tap on OK closes it."""
    what, width, height = screen
    before = as_phone(phone, site, width, height, FIRST_AGENT)
    press, message = empty_refusal(table)
    device.tap(phone, "Command2")
    fields = [c.name for c in table.controls() if c.kind == "Field"]
    seen = {}

    def emptied():
        seen.update(phone.evaluate(VALUES % json.dumps(fields)))
        return not any(seen.values())
    try:
        wait_until("a tap on Azzera to empty the fields", emptied, timeout=TAP_DEADLINE)
    except Timeout:
        raise Failure("after a tap on Azzera the fields hold %s" % seen)
    device.tap(phone, press)
    box = {}

    def shown():
        box.update(phone.evaluate(MESSAGE_BOX % json.dumps([DIALOG, DIALOG_TEXT])))
        return box["open"]
    try:
        wait_until("the message box after a tap on %s" % press, shown, timeout=TAP_DEADLINE)
    except Timeout:
        raise Failure("a tap on %s with every field empty opened no message box" % press)
    problems = message_box_problems(box, message)
    assert not problems, "the message box after a tap on %s with every field empty: %s" % (
        press, "; ".join(problems))
    device.tap(phone, box["buttons"][0][0])
    try:
        wait_until("a tap on OK to close the message box", lambda: not phone.evaluate(
            "document.getElementById(%s).open" % json.dumps(DIALOG)), timeout=TAP_DEADLINE)
    except Timeout:
        raise Failure("a tap on the message box's OK left it open")
    assert_console_clean(phone, before)


@pytest.mark.only(engine="webkit")
def test_full_screen_layout(browser, x11, site, table):
    """MiniBrowser full screen on a phone-sized screen: the narrow layout."""
    before = len(browser.seen_errors)  # MiniBrowser starts with the page
    browser.open(site.url)
    wait_ready(browser, "WebKit")
    device.full_screen(browser, x11, NARROW[0])
    assert_layout(browser, NARROW[0], table)
    assert_console_clean(browser, before)
