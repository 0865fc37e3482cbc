# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""The page's layout of one column, read from its elements: what a phone's
or a narrow window's screen must show of the window's controls.
layout_problems(browser, width, ids, tab_order) gives, as lines, what is
wrong with the page as a browser lays it out `width` CSS pixels wide:
anything wider than the screen, a control hidden, past an edge, under
another or read out of the tab order, a caption cut, a touch target under
TOUCH_TARGET or a text under SMALLEST_TEXT CSS pixels; and the facts read.
"""

import json

from harness.browsers import ELEMENTS

# The page's message box, from its DOM contract: the dialog and its text.
DIALOG = "ShowMessage"
DIALOG_TEXT = "ShowMessage-testo"
TOUCH_TARGET = 44  # CSS pixels, each way
SMALLEST_TEXT = 12  # CSS pixels
# A box that is a fraction of a CSS pixel past an edge, or into another box,
# is not: boxes are laid out in 1/64 of a pixel.
SLACK = 1 / 64

# The facts of the layout: the document's width, every control's box, its
# place in the document and what a button writes, and the font size of
# every element that draws text. Takes the controls' ids.
LAYOUT = r"""(function (ids) {
  var root = document.documentElement;
  var facts = {innerWidth: innerWidth, clientWidth: root.clientWidth,
               scrollWidth: root.scrollWidth, boxes: {}, missing: [], cut: [], texts: []};
  var all = document.body ? @ELEMENTS@(document.body, '*') : [];
  ids.forEach(function (id) {
    var e = document.getElementById(id);
    if (!e) { facts.missing.push(id); return; }
    var r = e.getBoundingClientRect();
    var tag = e.tagName.toLowerCase();
    facts.boxes[id] = {left: r.left, right: r.right, top: r.top, bottom: r.bottom,
                       width: r.width, height: r.height, tag: tag,
                       display: getComputedStyle(e).display, order: all.indexOf(e),
                       results: e.dataset.results ? e.dataset.results.split(' ') : [],
                       target: e.matches('input, button, select, textarea')};
    if (tag != 'input' && tag != 'img' &&
        (e.scrollWidth > e.clientWidth + 1 || e.scrollHeight > e.clientHeight + 1))
      facts.cut.push([id, e.scrollWidth, e.clientWidth, e.scrollHeight, e.clientHeight]);
  });
  for (var i = 0; i < all.length; i++) {
    var e = all[i];
    var own = Array.prototype.some.call(e.childNodes, function (n) {
      return n.nodeType == 3 && n.data.trim();
    }) || (e.matches('input') && e.value.trim());
    var box = e.getBoundingClientRect();
    // Text hidden but for screen readers is drawn nowhere.
    if (!own || !e.getClientRects().length || (box.width <= 1 && box.height <= 1)) continue;
    var size = parseFloat(getComputedStyle(e).fontSize);
    facts.texts.push([e.id || e.tagName.toLowerCase() + (e.className ? '.' + e.className : ''),
                      size, (e.textContent || e.value).trim().slice(0, 40)]);
  }
  return facts;
})(%s)""".replace("@ELEMENTS@", ELEMENTS)


def listed(items, most=8):
    """Items as one line, the first `most` of them."""
    more = len(items) - most
    return "; ".join(items[:most]) + (" and %d more" % more if more > 0 else "")


def reading_order(boxes):
    """The names of the shown boxes in the order the eye reads them: line
    by line from the top, a box that starts above the bottom of the line so
    far being on that line (a field beside its symbol, a long explanation
    beside its symbol), and each line from the left."""
    shown = sorted((b["top"], name) for name, b in boxes.items() if b["width"] and b["height"])
    lines = []
    for top, name in shown:
        if lines and top < lines[-1][0] - 1:
            lines[-1][0] = max(lines[-1][0], boxes[name]["bottom"])
            lines[-1][1].append(name)
        else:
            lines.append([boxes[name]["bottom"], [name]])
    return [name for _, names in lines for name in sorted(names, key=lambda n: boxes[n]["left"])]


def order_problems(boxes, tab_order, heading):
    """What is wrong with the reading order of a layout of one column: the
    shown controls, read top to bottom and left to right, must come in the
    document's order (which Tab and screen readers follow), the focusable
    ones in the table's tab order, the heading first, and every result
    after the button that writes it."""
    seen = reading_order(boxes)
    problems = []
    document = sorted(seen, key=lambda n: boxes[n]["order"])
    if seen != document:
        at = next(i for i, (a, b) in enumerate(zip(seen, document)) if a != b)
        problems.append("read top to bottom the controls come %s from place %d on, where "
                        "the document has %s" % (" ".join(seen[at:at + 6]), at + 1,
                                                 " ".join(document[at:at + 6])))
    stops = [n for n in seen if n in tab_order]
    if stops != list(tab_order):
        problems.append("read top to bottom the focusable controls come %s, not in the tab "
                        "order %s" % (" ".join(stops), " ".join(tab_order)))
    if seen and seen[0] != heading:
        problems.append("the first control read is %s, not the heading %s (read at place %s)" % (
            seen[0], heading, seen.index(heading) + 1 if heading in seen else "none"))
    for button, box in boxes.items():
        for result in box["results"]:
            if button in seen and result in seen and seen.index(result) < seen.index(button):
                problems.append("%s, written by %s, is read before it" % (result, button))
    return problems


def overlaps(boxes):
    """The pairs of shown boxes that overlap, as lines."""
    shown = [(n, b) for n, b in boxes.items() if b["width"] and b["height"]]
    found = []
    for i, (a, p) in enumerate(shown):
        for b, q in shown[i + 1:]:
            across = min(p["right"], q["right"]) - max(p["left"], q["left"])
            down = min(p["bottom"], q["bottom"]) - max(p["top"], q["top"])
            if across > SLACK and down > SLACK:
                found.append("%s and %s by %.1f x %.1f" % (a, b, across, down))
    return found


def layout_problems(browser, width, ids, tab_order):
    """What is wrong with the page's layout of one column on a screen
    `width` CSS pixels wide, as lines; and the facts read. `ids` are the
    controls' ids in the table's order, the heading first."""
    facts = browser.evaluate(LAYOUT % json.dumps(ids))
    problems = []
    if facts["innerWidth"] != width:
        problems.append("the page is laid out %s CSS px wide, not at the screen's %d"
                        % (facts["innerWidth"], width))
    if facts["scrollWidth"] > min(width, facts["clientWidth"]):
        problems.append("the document is %d CSS px wide, on a screen of %d (%d inside its "
                        "scroll bar)" % (facts["scrollWidth"], width, facts["clientWidth"]))
    if facts["missing"]:
        problems.append("no element has the id %s" % ", ".join(facts["missing"]))
    outside, hidden, small = [], [], []
    for name, box in facts["boxes"].items():
        if box["width"] == 0 or box["height"] == 0:
            hidden.append("%s (%s, display %s)" % (name, box["tag"], box["display"]))
        elif box["left"] < -SLACK or box["right"] > min(width, facts["clientWidth"]) + SLACK:
            outside.append("%s from %.2f to %.2f" % (name, box["left"], box["right"]))
        if box["target"] and (box["width"] < TOUCH_TARGET or box["height"] < TOUCH_TARGET):
            small.append("%s %.1f x %.1f" % (name, box["width"], box["height"]))
    if outside:
        problems.append("controls past the screen's edges (0 to %d CSS px): %s"
                        % (width, listed(outside)))
    if hidden:
        problems.append("controls not shown: %s" % listed(hidden))
    if small:
        problems.append("touch targets smaller than %d x %d CSS px: %s"
                        % (TOUCH_TARGET, TOUCH_TARGET, listed(small)))
    if facts["cut"]:
        problems.append("captions cut by their boxes (scroll width, client width, scroll "
                        "height, client height): %s" % listed(
                            ["%s %s" % (c[0], c[1:]) for c in facts["cut"]]))
    tiny = ["%s %.1f px %r" % tuple(t) for t in facts["texts"] if t[1] < SMALLEST_TEXT]
    if tiny:
        problems.append("texts smaller than %d CSS px: %s" % (SMALLEST_TEXT, listed(tiny)))
    if not facts["texts"]:
        problems.append("no element draws any text")
    overlapping = overlaps(facts["boxes"])
    if overlapping:
        problems.append("controls that overlap: %s" % listed(overlapping))
    problems += order_problems(facts["boxes"], tab_order, ids[0])
    return problems, facts
