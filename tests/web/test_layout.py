# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""The page's layouts at their edge, in a desktop's browser with a mouse,
in each engine, the viewport set the engine's own way (harness/page.py's
Page.set_viewport), the page read from its elements:

- at the window's width, 629 CSS px, the window's layout: #Form1 629 x 458,
  inside the page with no sideways scroll, every control at its box of the
  control table and every caption whole;
- a pixel narrower, and at 600 CSS px (a narrow desktop window), the layout
  of one column: nothing wider than the page, every control shown and
  inside it, no caption cut, no text under 12 px, no control over another,
  and the controls read top to bottom in the document's order, the
  focusable ones in the table's tab order, the heading first, each result
  after the button that writes it.
"""

import json

import pytest

from harness.layout import layout_problems
from harness.page import FORM, POLL
from harness.process import Failure, Timeout, wait_until

ENGINES = ("chromium", "firefox", "webkit")
pytestmark = pytest.mark.x11(size=(1280, 1024))

# The viewport's height at each width: tall enough for the window's layout
# without a vertical scroll bar.
HEIGHT = 740

MEASURE = ("(function (e) { var r = e.getBoundingClientRect(), root = document.documentElement;"
           " return {form: [r.left, r.top, r.width, r.height], width: innerWidth,"
           " client: root.clientWidth, scroll: root.scrollWidth,"
           " coarse: matchMedia('(pointer: coarse)').matches}; })(document.getElementById(%s))"
           % json.dumps(FORM))


@pytest.fixture
def viewport(page, site):
    """The page open, and set_viewport(width) making its viewport `width`
    CSS px wide and HEIGHT tall, waited for until the page is laid out so;
    the page's measures then. The browser's own viewport back at the end."""
    page.open(site.url, "the page")
    width = page.evaluate("innerWidth")

    def set_width(edge):
        page.set_viewport((edge, HEIGHT))
        seen = {}
        try:
            wait_until("the page %d CSS px wide" % edge, lambda: seen.update(
                page.evaluate(MEASURE)) or seen["width"] == edge, interval=POLL)
        except Timeout:
            raise Failure("the viewport set to %d CSS px wide, the page is %s wide" % (
                edge, seen.get("width")))
        return seen
    yield set_width
    page.set_viewport(None)
    try:
        wait_until("the page back to its width", lambda: page.evaluate("innerWidth") == width,
                   interval=POLL)
    except Timeout:
        raise Failure("the viewport set back, the page is %s CSS px wide, not %d as before"
                      % (page.evaluate("innerWidth"), width))


def described(edge, seen):
    return "at %d CSS px wide with a mouse%s" % (
        edge, " (but the page takes the pointer for coarse)" if seen["coarse"] else "")


def test_window_layout_at_the_window_width(page, viewport):
    edge = page.table.client_area[0]
    seen = viewport(edge)
    what = described(edge, seen)
    left, _, form_width, form_height = seen["form"]
    if [form_width, form_height] != list(page.table.client_area):
        raise Failure("%s the window %s is %.1f x %.1f CSS px, not the window's layout, "
                      "%d x %d" % (what, FORM, form_width, form_height, *page.table.client_area))
    if seen["scroll"] > seen["client"] or left < 0 or left + form_width > seen["client"]:
        raise Failure("%s the window %s lies from %.1f to %.1f in a page %d CSS px wide "
                      "inside its scroll bar, the document %d wide" % (
                          what, FORM, left, left + form_width, seen["client"], seen["scroll"]))
    page.check_layout(what)
    page.no_errors(what)


# The page's width: a pixel under the window's width (None), or a narrow
# desktop window's.
@pytest.mark.parametrize("edge", [None, 600],
                         ids=["a pixel under the window's width", "a narrow desktop window"])
def test_one_column_under_the_window_width(page, viewport, edge):
    area = page.table.client_area
    edge = area[0] - 1 if edge is None else edge
    seen = viewport(edge)
    what = described(edge, seen)
    ids = [c.name for c in page.rows]
    problems, facts = layout_problems(page.browser, edge, ids, page.table.control_table()[1])
    if seen["form"][2:] == list(area):
        problems.insert(0, "the window's layout (%s %d x %d), not the layout of one column"
                        % (FORM, *area))
    if problems:
        raise Failure("%s: %s" % (what, "; ".join(problems)))
    page.ok("%s: the layout of one column, the document %d CSS px wide, every control inside "
            "the page, none over another, read top to bottom in the tab order"
            % (what, facts["scrollWidth"]))
    page.no_errors(what)
