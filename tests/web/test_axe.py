# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""The web page's accessibility, in each browser engine, under it-IT, in two
layouts: the window's (a desktop's browser window, at least the window's
629 CSS pixels wide) and the narrow one (360 CSS pixels wide), each seen in
a browser started for it with a new profile, the page loaded anew for each
test:

- axe-core's rules of WCAG 2.0, 2.1 and 2.2, levels A and AA
  (harness/accessibility.py), find no violation, with the message box
  closed and open (opened by a real refusal: "R suggerita" with no cutoff
  frequency, which the page starts with);
- chromium and webkit: each field's accessible name, as the browser gives
  it to assistive technology, holds its symbol as the window shows it and
  the control table's accessibleName (its meaning and unit); each result's
  holds the table's accessibleDescription, the picture's its
  accessibleName. (Firefox's WebDriver BiDi reads no accessible names, and
  Debian has no geckodriver for WebDriver's computed label: there axe-core's
  own rules on names stand alone.)
- nothing in the console.

Narrow: Chromium, headless, emulates a phone's screen (harness/phone.py);
Firefox's window cannot be made narrower than 500 pixels, so WebDriver BiDi
sets the page's viewport; MiniBrowser goes full screen on a screen of Xvfb
360 pixels wide. axe-core missing from the npm cache skips (fails in CI).
"""

import json
import os

import pytest

from harness.accessibility import accessible, axe_violations, plain_words
from harness.browsers import on_screen
from harness.layout import DIALOG
from harness.phone import NARROW, emulate, full_screen, wait_ready
from harness.process import Failure, Timeout, wait_until

LANGUAGE = "it-IT"
LAYOUTS = ("desktop", "narrow")
DESKTOP_SCREEN = (1280, 1024)  # Xvfb's, for Firefox's and MiniBrowser's windows
# The refusal that opens the message box: "R suggerita" with ft empty, as
# the page starts.
REFUSAL_BUTTON = "Command4"
REFUSAL_EMPTY_FIELD = "Text2"
MESSAGE_BOX = ("(function (d) { return d ? [d.open, d.matches(':modal')] : null; })"
               "(document.getElementById(%s))" % json.dumps(DIALOG))


class Layout:
    """A browser on the page in one layout."""

    def __init__(self, browser, name, window_width):
        self.browser, self.name = browser, name
        self.window_width = window_width  # the window's layout from this page width up
        self.where = "%s, %s" % (browser.name, name)

    def fresh(self):
        """The page loaded anew, its core ready, at the layout's width; what
        the console held before."""
        before = len(self.browser.errors())
        self.browser.reload()
        wait_ready(self.browser, self.where)
        width = self.browser.evaluate("innerWidth")
        assert (width >= self.window_width) if self.name == "desktop" else (width == NARROW[0]), \
            "%s: the page is %s CSS px wide" % (self.where, width)
        return before

    def assert_console_clean(self, before):
        errors = self.browser.errors()[before:]
        assert not errors, "%s: the console shows: %s" % (self.where, " | ".join(errors))


@pytest.fixture(scope="module", params=LAYOUTS)
def laid_out(request, engine, site, module_scratch, table):
    layout = request.param
    if engine == "chromium":
        screen = None  # headless
    elif engine == "webkit" and layout == "narrow":
        screen = NARROW
    else:
        screen = DESKTOP_SCREEN
    with on_screen(engine, os.path.join(module_scratch, layout), LANGUAGE, screen,
                   node=request.node) as (browser, display):
        if layout == "narrow" and engine == "chromium":
            emulate(browser, *NARROW, agent="Android")
        elif layout == "narrow" and engine == "firefox":
            browser.command("browsingContext.setViewport", context=browser.context,
                            viewport={"width": NARROW[0], "height": NARROW[1]})
        browser.open(site.url)
        if layout == "narrow" and engine == "webkit":
            full_screen(browser, display, NARROW[0])
        yield Layout(browser, layout, table.client_area[0])


def wanted_names(table):
    """(control, the texts its accessible name must hold) of each field,
    result and the picture."""
    rows = table.controls()
    symbols = {c.buddy: c.caption for c in rows if c.buddy}
    wanted = []
    for c in rows:
        if c.kind == "Field":
            wanted.append((c.name, [symbols[c.name], c.accessible_name]))
        elif c.kind == "Result":
            wanted.append((c.name, [c.accessible_description]))
        elif c.kind == "Picture":
            wanted.append((c.name, [c.accessible_name]))
    return wanted


@pytest.mark.only(engine=("chromium", "webkit"))
def test_accessible_names(laid_out, table):
    before = laid_out.fresh()
    wrong = []
    for name, parts in wanted_names(table):
        role, label = accessible(laid_out.browser, "#" + name)
        missing = [p for p in parts if plain_words(p) not in plain_words(label)]
        if missing:
            wrong.append("%s (%s) is named %r, without %s" % (
                name, role, label, " nor ".join(repr(p) for p in missing)))
    assert not wrong, "%s: the accessible names that lack their texts: %s" % (
        laid_out.where, "; ".join(wrong))
    laid_out.assert_console_clean(before)


def open_message_box(laid_out):
    """A refusal: R suggerita pressed with the cutoff frequency empty."""
    browser = laid_out.browser
    text = browser.evaluate("document.getElementById(%s).value" % json.dumps(
        REFUSAL_EMPTY_FIELD))
    assert text == "", "%s: %s holds %r at the start, not nothing" % (
        laid_out.where, REFUSAL_EMPTY_FIELD, text)
    browser.script("document.getElementById(%s).click(), 0" % json.dumps(REFUSAL_BUTTON))
    seen = {}

    def shown():
        seen["box"] = browser.evaluate(MESSAGE_BOX)
        return seen["box"] == [True, True]
    try:
        wait_until("the message box", shown)
    except Timeout:
        raise Failure("%s: after %s with %s empty the message box (open, modal) is %s" % (
            laid_out.where, REFUSAL_BUTTON, REFUSAL_EMPTY_FIELD, seen.get("box")))


@pytest.mark.parametrize("box", ["closed", "open"])
def test_axe_core_finds_no_violation(laid_out, axe, box):
    before = laid_out.fresh()
    if box == "open":
        open_message_box(laid_out)
    violations, passed, to_review = axe_violations(laid_out.browser, axe)
    print("%s, message box %s: axe-core %s, %d rules passed, to review by hand: %s" % (
        laid_out.where, box, axe.version, passed, ", ".join(to_review) or "none"))
    assert not violations, "%s, message box %s: axe-core %s's violations of WCAG 2.2 AA:\n  %s" % (
        laid_out.where, box, axe.version, "\n  ".join(violations))
    laid_out.assert_console_clean(before)
