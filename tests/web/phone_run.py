#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""The web page on phones and tablets, under it-IT.

chromium: Debian's Chromium, headless, made a phone or a tablet through its
DevTools protocol (the screen's size and orientation, three device pixels
to the CSS pixel, touch, a phone's user agent and platform), on each screen
of SCREENS with each agent of AGENTS. On each:
- the page is laid out at the screen's width (it asks for the device's
  width) and nothing is wider than the screen: not the document, not any
  control's box (every element with a control table name as its id); no
  control is hidden, and no caption is cut (its box holds its text); no
  control lies over another, and read top to bottom the controls come in
  the document's order, the focusable ones in the table's tab order;
- every field and button is at least 44 x 44 CSS pixels, and every text
  at least 12 CSS pixels high;
- a tap (touch events at the middle of a field, scrolled into view) puts
  the focus in that field, which asks for the decimal keyboard
  (inputmode "decimal"); text sent as an on-screen keyboard sends it
  lands in the field: so the worked example is entered field by field,
  and a tap on "Calcola" shows C1, C2 and RB with the decimal comma;
- on each screen (with the first agent), a tap on "Azzera" empties the
  fields, and a tap on "Calcola" then opens the message box: the whole box
  inside the screen, its text whole, its OK at least 44 x 44; a tap on OK
  closes it.
webkit: WebKitGTK's MiniBrowser on a screen of Xvfb 360 x 740, its window
full screen: 360 CSS pixels wide; the same checks of the layout.

Usage: phone_run.py ENGINE SITE
ENGINE is chromium or webkit; SITE the folder of the release's files.
Exit status: 0 passed, 1 failed, 77 when Xvfb cannot start here (webkit).
The functions and classes here serve axe_run.py too.
"""

import argparse
import json
import os
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.realpath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "outside"))
from outside import (FORM, WINDOW_CASES, WORKED_EXAMPLE, Display, Failure,  # noqa: E402
                     Report, Timeout, control_table, run_to_end, wait_until)
import browsers  # noqa: E402
from harness.page import (DIALOG, DIALOG_TEXT, SLACK, SMALLEST_TEXT, TOUCH_TARGET,  # noqa: E402
                          layout_problems)
from harness.serving import HoldingServer as Server  # noqa: E402

LANGUAGE = "it-IT"
# The page's states (the document's data-quorvel) that ready never follows.
ENDED = ("closed", "stopped", "unsupported", "failed")
CASES = WINDOW_CASES
# The screens, in CSS pixels: (what, width, height).
SCREENS = [
    ("phone, portrait", 360, 740),
    ("phone, portrait", 390, 844),
    ("phone, landscape", 844, 390),
    ("tablet, portrait", 820, 1180),
]
# A phone's user agent and navigator.platform.
AGENTS = {
    "Android": ("Mozilla/5.0 (Linux; Android 14; K) AppleWebKit/537.36 (KHTML, like Gecko) "
                "Chrome/120.0.0.0 Mobile Safari/537.36", "Linux armv8l"),
    "iPhone": ("Mozilla/5.0 (iPhone; CPU iPhone OS 17_5 like Mac OS X) AppleWebKit/605.1.15 "
               "(KHTML, like Gecko) Version/17.5 Mobile/15E148 Safari/604.1", "iPhone"),
}
DEVICE_PIXEL_RATIO = 3
NARROW = (360, 740)  # the narrow screen of the engines that are not emulated
TAP_DEADLINE = 5.0  # from a tap to the focus in the field


# -- the control table ----------------------------------------------------------

def control_rows():
    """The control table's rows, in its order, each a dict of name, kind,
    caption, buddy, accessibleName and accessibleDescription (None where
    the table has nullptr), from the build's form.json."""
    keys = ("name", "kind", "caption", "buddy", "accessibleName", "accessibleDescription")
    return [{k: row[k] for k in keys} for row in FORM["controls"]]


def worked_example():
    """The worked example's inputs and, under it-IT, its results."""
    with open(CASES, encoding="utf-8") as f:
        cases = {case["name"]: case for case in json.load(f)["cases"]}
    if WORKED_EXAMPLE not in cases:
        raise Failure("%s has no case %r" % (CASES, WORKED_EXAMPLE))
    case = cases[WORKED_EXAMPLE]
    return case["inputs"], case["press"], {
        name: text.replace(".", ",") for name, text in case["results"].items()}


def empty_refusal():
    """The refusal of "Calcola" with every field empty: the button and the
    message, from the case table."""
    with open(CASES, encoding="utf-8") as f:
        cases = json.load(f)["cases"]
    for case in cases:
        if case["press"] == "Command1" and "message" in case and \
                not any(case["inputs"].values()):
            return case["press"], case["message"]
    raise Failure("%s has no case of Calcola with every field empty" % CASES)


def plain_words(text):
    return " ".join((text or "").split())


# -- the page --------------------------------------------------------------------

def wait_ready(browser, what):
    """Waits until the page's core has loaded (the document's
    data-quorvel is "ready")."""
    seen = {}

    def ready():
        seen["state"] = browser.evaluate("document.documentElement.dataset.quorvel || null")
        if seen["state"] in ENDED:
            raise Timeout("the page ended")
        return seen["state"] == "ready"
    try:
        wait_until("%s: the page to be ready" % what, ready, timeout=browsers.LOAD_DEADLINE,
                   interval=0.1)
    except Timeout:
        raise Failure("%s: the page is not ready: its data-quorvel is %r, it says %r" % (
            what, seen.get("state"), browser.evaluate(
                "document.body ? document.body.innerText.slice(-300) : ''")))


# The values of the elements with the ids given.
VALUES = ("(function (names) { var r = {}; names.forEach(function (n) {"
          " r[n] = document.getElementById(n).value; }); return r; })(%s)")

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
})(%s)""".replace("@ELEMENTS@", browsers.ELEMENTS)


# -- Chromium as a phone ------------------------------------------------------------

class PhoneChromium(browsers.Chromium):
    """Chromium, headless, whose screen, touch and agent its DevTools
    protocol sets."""

    headless = True

    def cdp(self, method, **params):
        return self.driver.execute_cdp_cmd(method, params)

    def emulate(self, width, height, agent):
        """A phone's or a tablet's screen of width x height CSS pixels, the
        orientation that follows from them, touch, and the agent, a key of
        AGENTS; the next page loaded gets them."""
        landscape = width > height
        self.cdp("Emulation.setDeviceMetricsOverride", width=width, height=height,
                 deviceScaleFactor=DEVICE_PIXEL_RATIO, mobile=True, screenWidth=width,
                 screenHeight=height, screenOrientation={
                     "type": "landscapePrimary" if landscape else "portraitPrimary",
                     "angle": 90 if landscape else 0})
        self.cdp("Emulation.setTouchEmulationEnabled", enabled=True, maxTouchPoints=5)
        user_agent, platform = AGENTS[agent]
        self.cdp("Emulation.setUserAgentOverride", userAgent=user_agent,
                 acceptLanguage=self.language, platform=platform)

    def tap(self, name):
        """A finger's tap at the middle of the element `name`, scrolled into
        view first; fails when another element is on top of that point."""
        self.script("document.getElementById(%s).scrollIntoView({block: 'center', "
                    "inline: 'center'}), 0" % json.dumps(name))
        where = ("(function (e) { var r = e.getBoundingClientRect(); var x = r.left + r.width / 2,"
                 " y = r.top + r.height / 2; var top = document.elementFromPoint(x, y);"
                 " return [x, y, top == e || e.contains(top), top && (top.id || top.tagName)]; })"
                 "(document.getElementById(%s))" % json.dumps(name))
        points = []

        def still():
            points.append(self.evaluate(where))
            return len(points) > 1 and points[-1] == points[-2]
        wait_until("%s to stay in one place once scrolled into view" % name, still)
        x, y, hit, top = points[-1]
        if not hit:
            raise Failure("%s is covered at its middle (%.1f, %.1f) by %s" % (name, x, y, top))
        self.cdp("Input.dispatchTouchEvent", type="touchStart",
                 touchPoints=[{"x": x, "y": y, "radiusX": 4, "radiusY": 4}])
        self.cdp("Input.dispatchTouchEvent", type="touchEnd", touchPoints=[])

    def insert_text(self, text):
        """Text as an on-screen keyboard sends it, into the focused element."""
        self.cdp("Input.insertText", text=text)

    def accessible(self, selector):
        """The accessibility tree's node of the first element that matches
        the CSS selector: (role, name) as Chromium gives them to assistive
        technology."""
        root = self.cdp("DOM.getDocument", depth=0)["root"]["nodeId"]
        node = self.cdp("DOM.querySelector", nodeId=root, selector=selector)["nodeId"]
        if not node:
            raise Failure("no element matches %s" % selector)
        ax = self.cdp("Accessibility.getPartialAXTree", nodeId=node, fetchRelatives=False)
        nodes = [n for n in ax["nodes"] if not n.get("ignored")]
        if not nodes:
            return None, None
        return (nodes[0].get("role", {}).get("value"),
                nodes[0].get("name", {}).get("value"))


class WebKitView(browsers.WebKit):
    """MiniBrowser, with what the tests read through its inspector too."""

    # The inspector's server takes messages of 128 KiB at most; a script's
    # text goes in pieces well under that once escaped twice over.
    PIECE = 24000

    def accessible(self, selector):
        """(role, label) of the element as WebKit's accessibility gives them."""
        root = self.command("DOM.getDocument")["root"]["nodeId"]
        node = self.command("DOM.querySelector", nodeId=root, selector=selector).get("nodeId")
        if not node:
            raise Failure("no element matches %s" % selector)
        properties = self.command("DOM.getAccessibilityPropertiesForNode", nodeId=node)
        properties = properties.get("properties", {})
        if not properties.get("exists"):
            return None, None
        return properties.get("role"), properties.get("label")

    def run_source(self, source):
        """Runs a script's text in the page, as a script of the inspector's
        own: sent in pieces, then evaluated whole."""
        self.script("window.quorvelSource = [], 0")
        for start in range(0, len(source), self.PIECE):
            self.script("window.quorvelSource.push(%s), 0" % json.dumps(
                source[start:start + self.PIECE]))
        self.script("(0, eval)(window.quorvelSource.join('')), delete window.quorvelSource")

    def full_screen(self, display, width):
        """MiniBrowser leaves its window's size to GTK, and its toolbar keeps
        the window at least 447 pixels wide: full screen, with no toolbar,
        on a screen the size of a phone's, the page has the whole screen.
        Made so with a key, as a person would; waits until the page is
        `width` CSS pixels wide."""
        def window():
            found = display.run("xdotool", "search", "--onlyvisible", "--pid",
                                str(self.process.pid), check=False).split()
            return found[-1] if found else None
        found = wait_until("MiniBrowser's window", window)
        display.run("xdotool", "windowactivate", "--sync", found, check=False)
        display.key("F11")
        seen = {}

        def wide():
            seen["width"] = self.evaluate("innerWidth")
            return seen["width"] == width
        try:
            wait_until("MiniBrowser full screen", wide)
        except Timeout:
            raise Failure("MiniBrowser full screen on a screen %d pixels wide: the page is %s "
                          "CSS px wide" % (width, seen.get("width")))


# -- the runs ----------------------------------------------------------------------

class Run:
    """A browser or two on the page from a server of the run's own, on a
    display of its own when the engine needs one; stop() ends them all."""

    name = "phone run"

    def __init__(self, args):
        self.args = args
        self.site = os.path.realpath(args.site)
        self.scratch = tempfile.mkdtemp(prefix="quorvel-%s-" % self.name.replace(" ", "-"))
        os.chmod(self.scratch, 0o700)
        self.mark = self.scratch
        self.displays = []
        self.browsers = []
        self.server = None
        self.report = Report(None)
        self.rows = control_rows()
        self.ids = [row["name"] for row in self.rows]
        self.tab_order = control_table()[1]

    def ok(self, text):
        self.report.ok(text)

    def serve(self):
        if not os.path.isfile(os.path.join(self.site, "index.html")):
            raise Failure("%s has no index.html" % self.site)
        self.server = Server(self.site)

    def environment(self, display=None):
        env = dict(display.env if display else os.environ)
        env[browsers.MARK] = self.mark
        return env

    def display(self, size):
        display = Display(self.scratch, size=size)
        self.displays.append(display)
        display.start()
        return display

    def browser(self, engine, env, scratch=None):
        """A browser of the engine started, its profile in `scratch`."""
        browser = engine(env, scratch or self.scratch, LANGUAGE)
        self.browsers.append(browser)
        browser.start()
        return browser

    def stop(self):
        browsers.end_run(self.mark, self.scratch, self.browsers, [self.server], self.displays)


class PhoneRun(Run):

    def main(self):
        started = time.monotonic()
        self.serve()
        print("%s on %s from %s" % (self.args.engine, self.server.url, self.site), flush=True)
        if self.args.engine == "chromium":
            self.phones()
        else:
            self.narrow_webkit()
        print("%s: %d checks passed in %.1f s" % (self.name, self.report.checks,
                                                   time.monotonic() - started))

    def phones(self):
        browser = self.browser(PhoneChromium, self.environment())
        inputs, press, results = worked_example()
        refusal = empty_refusal()
        failures = []
        for what, width, height in SCREENS:
            for agent in AGENTS:
                where = "%s %d x %d, %s" % (what, width, height, agent)
                try:
                    browser.emulate(width, height, agent)
                    browser.open(self.server.url)
                    wait_ready(browser, where)
                    problems, facts = layout_problems(browser, width, self.ids,
                                                      self.tab_order)
                    if problems:
                        raise Failure("; ".join(problems))
                    self.ok("%s: the page %d CSS px wide, every control inside it, none over "
                            "another, read in the tab order; fields and buttons at least %d x "
                            "%d, texts at least %d px (smallest %.1f)" % (
                                where, facts["scrollWidth"], TOUCH_TARGET, TOUCH_TARGET,
                                SMALLEST_TEXT, min(t[1] for t in facts["texts"])))
                    self.enter(browser, where, inputs, press, results)
                    # The box is laid out by the screen's size alone.
                    if agent == next(iter(AGENTS)):
                        self.message_box(browser, where, *refusal)
                except Failure as e:
                    failures.append("%s: %s" % (where, e))
        errors = browser.errors()
        if errors:
            failures.append("the console shows: %s" % " | ".join(errors))
        if failures:
            raise Failure("on the phones and tablets:\n  %s" % "\n  ".join(failures))
        self.ok("no error or warning in the console")

    def enter(self, browser, where, inputs, press, results):
        """The inputs, each tapped and sent as an on-screen keyboard sends
        text, then a tap on the button: the results shown."""
        for name, text in inputs.items():
            browser.tap(name)
            seen = {}

            def focused():
                seen["focus"] = browser.evaluate(
                    "[document.activeElement.id, document.activeElement.tagName,"
                    " document.activeElement.inputMode]")
                return seen["focus"][0] == name
            try:
                wait_until("a tap to focus %s" % name, focused, timeout=TAP_DEADLINE)
            except Timeout:
                raise Failure("a tap on %s left the focus on %s" % (name, seen.get("focus")))
            if seen["focus"][1:] != ["INPUT", "decimal"]:
                raise Failure("the tapped field %s is an %s with inputmode %r, not an INPUT "
                              "with inputmode 'decimal'" % (name, *seen["focus"][1:]))
            # As a person selects the text there before typing over it.
            browser.script("document.activeElement.select(), 0")
            browser.insert_text(text)
            value = browser.evaluate("document.getElementById(%s).value" % json.dumps(name))
            if value != text:
                raise Failure("%r sent by the on-screen keyboard to %s left it %r" % (
                    text, name, value))
        browser.tap(press)
        seen = {}

        def shown():
            seen.update(browser.evaluate("(function (names) { var r = {}; names.forEach("
                                         "function (n) { r[n] = document.getElementById(n)"
                                         ".textContent; }); return r; })(%s)"
                                         % json.dumps(list(results))))
            return seen == results
        try:
            wait_until("the results after a tap on %s" % press, shown)
        except Timeout:
            raise Failure("after a tap on %s the results are %s, expected %s; the page says "
                          "%r" % (press, seen, results, browser.evaluate(
                              "document.body.innerText.slice(-200)")))
        self.ok("%s: the five fields tapped, each focused asking for the decimal keyboard, "
                "the worked example sent as an on-screen keyboard does, a tap on %s: %s" % (
                    where, press, ", ".join("%s %s" % kv for kv in results.items())))

    def message_box(self, browser, where, press, message):
        """A tap on "Azzera", which empties the fields, then on the button,
        which refuses them: the message box, whole on the screen, its text
        whole, its OK a touch target; a tap on OK closes it."""
        browser.tap("Command2")
        fields = [row["name"] for row in self.rows if row["kind"] == "Field"]
        seen = {}

        def emptied():
            seen.update(browser.evaluate(VALUES % json.dumps(fields)))
            return not any(seen.values())
        try:
            wait_until("a tap on Azzera to empty the fields", emptied, timeout=TAP_DEADLINE)
        except Timeout:
            raise Failure("after a tap on Azzera the fields hold %s" % seen)
        browser.tap(press)
        box = {}

        def shown():
            box.update(browser.evaluate(MESSAGE_BOX % json.dumps([DIALOG, DIALOG_TEXT])))
            return box["open"]
        try:
            wait_until("the message box after a tap on %s" % press, shown, timeout=TAP_DEADLINE)
        except Timeout:
            raise Failure("a tap on %s with every field empty opened no message box" % press)
        problems = []
        if not box["modal"] or box["text"] != message:
            problems.append("it is %s and says %r, expected modal and %r" % (
                "modal" if box["modal"] else "not modal", box["text"], message))
        width, height = box["viewport"]

        def inside(rect, within):
            return (rect["left"] >= within["left"] - SLACK and rect["top"] >= within["top"] - SLACK
                    and rect["right"] <= within["right"] + SLACK
                    and rect["bottom"] <= within["bottom"] + SLACK)

        def where_is(rect):
            return "from %.1f,%.1f to %.1f,%.1f" % (rect["left"], rect["top"], rect["right"],
                                                   rect["bottom"])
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
        if problems:
            raise Failure("the message box after a tap on %s with every field empty: %s" % (
                press, "; ".join(problems)))
        browser.tap(box["buttons"][0][0])
        try:
            wait_until("a tap on OK to close the message box", lambda: not browser.evaluate(
                "document.getElementById(%s).open" % json.dumps(DIALOG)), timeout=TAP_DEADLINE)
        except Timeout:
            raise Failure("a tap on the message box's OK left it open")
        self.ok("%s: a tap on Azzera emptied the fields, a tap on %s opened the message box, "
                "%.0f x %.0f CSS px inside the screen with its text whole, and its OK, %.0f x "
                "%.0f, closed it with a tap" % (
                    where, press, box["box"]["width"], box["box"]["height"],
                    box["buttons"][0][1]["width"], box["buttons"][0][1]["height"]))

    def narrow_webkit(self):
        display = self.display(NARROW)
        browser = self.browser(WebKitView, self.environment(display))
        browser.open(self.server.url)
        wait_ready(browser, "WebKit")
        browser.full_screen(display, NARROW[0])
        problems, facts = layout_problems(browser, NARROW[0], self.ids, self.tab_order)
        if problems:
            raise Failure("WebKit, full screen %d x %d: %s" % (*NARROW, "; ".join(problems)))
        self.ok("WebKit, full screen %d x %d: the page %d CSS px wide, every control inside "
                "it, fields and buttons at least %d x %d, texts at least %d px" % (
                    *NARROW, facts["scrollWidth"], TOUCH_TARGET, TOUCH_TARGET, SMALLEST_TEXT))
        errors = browser.errors()
        if errors:
            raise Failure("WebKit: the console shows: %s" % " | ".join(errors))
        self.ok("WebKit: no error or warning in the console")


def parse():
    parser = argparse.ArgumentParser(description="Quorvel's web page on phones and tablets.")
    parser.add_argument("engine", choices=("chromium", "webkit"), metavar="ENGINE")
    parser.add_argument("site", metavar="SITE", help="the folder of the release's files")
    return parser.parse_args()


def main():
    run = PhoneRun(parse())
    return run_to_end(run, run.name)


if __name__ == "__main__":
    sys.exit(main())
