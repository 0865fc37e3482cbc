# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""The web page in a real browser on an X display, seen from outside as a
person sees it (the window's red box on the screen, its texts by OCR, real
keys and clicks through the display) and read from the page's own elements,
which give the exact texts, the focus and the page's state:

- Page: the page in a browser (harness/browsers.py) on a display
  (harness/screen.py): go(url) as a link followed, open(url) waits for the
  window and gives it as a PageWindow; the page's state, focus and texts;
  the checks of its texts, its dialog, its live region and its console; the
  window's layout at the control table's boxes; the viewport set the
  engine's own way.
- PageWindow: harness/window.py's Window for the page, which waits on the
  page's elements before it reads; Dialog: the page's modal <dialog>, as
  Window.refusal watches a message box.
- The layout of one column checked from the page's elements
  (layout_problems, reading_order, overlaps); red_box, the window's red on
  the screen; core_files, the core's files as the page names them; the
  page's scripts that count clicks (COUNT_CLICKS) and record what the live
  region and the results were given (WATCH_WRITES, announcements).
"""

import collections
import glob
import html.parser
import json
import os
import time
import urllib.request

from harness import browsers
from harness.process import Failure, Timeout, wait_until
from harness.screen import ocr
from harness.window import MESSAGE_ENLARGEMENTS, Report, Window

# Seconds between looks at the page's elements while waiting on them.
POLL = 0.01
# The page's states (the document's data-quorvel) that ready never follows.
ENDED = ("stopped", "unsupported", "failed", "closed")

# The page's elements, from its DOM contract.
FORM = "Form1"
DIALOG = "ShowMessage"
DIALOG_TITLE = "ShowMessage-titolo"
DIALOG_TEXT = "ShowMessage-testo"
LIVE_REGION = "annuncio"
STATUS_LINE = "messaggio"

def js_names(names):
    return json.dumps(list(names))


# A click seen by the page: a listener on the window, in the event's last
# phase, so after the page's own handlers of a button's click have run.
COUNT_CLICKS = """(function () {
  if (window.quorvelRunClicks === undefined) {
    window.quorvelRunClicks = 0;
    window.addEventListener("click", function () { window.quorvelRunClicks += 1; });
  }
  return window.quorvelRunClicks;
})()"""

# Every write to the live region and to the results: each element's text
# at the end of each task that changed it (when a MutationObserver hears of
# it), after its text when the watch began. A screen reader speaks a live
# region when its text changes from one such moment to the next: the same
# text written again over itself is not spoken again. Takes the ids.
WATCH_WRITES = """(function (ids) {
  if (!window.quorvelRunWrites) {
    var writes = window.quorvelRunWrites = [];
    ids.forEach(function (id) {
      var e = document.getElementById(id);
      writes.push([id, e.textContent]);
      new MutationObserver(function () { writes.push([id, e.textContent]); })
        .observe(e, {childList: true, characterData: true, subtree: true});
    });
  }
  return window.quorvelRunWrites.length;
})(%s)"""

# The page's faces are in: none loading, one at least loaded.
FACES_IN = ("(function (faces) { return faces.status == 'loaded' && Array.from(faces)"
            ".some(function (f) { return f.status == 'loaded'; }); })(document.fonts)")


def announcements(writes):
    """What the live region said, from WATCH_WRITES's record: each text it
    was given after being empty."""
    said, last = [], None
    for name, text in writes:
        if name != LIVE_REGION:
            continue
        text = " ".join(text.split())
        if text and last == "":
            said.append(text)
        last = text
    return said


# -- the core's files ----------------------------------------------------------------

class CoreFiles(html.parser.HTMLParser):
    """The core's two files as the page names them: its script element's
    data-core (the module's script) and data-wasm (the WebAssembly)."""

    def __init__(self):
        super().__init__()
        self.script = self.wasm = None

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "script" and "data-wasm" in attrs:
            self.script, self.wasm = attrs.get("data-core"), attrs["data-wasm"]


def core_files(url):
    """(script, wasm): the names of the core's files in the page at `url`."""
    with urllib.request.urlopen(url, timeout=10) as answer:
        page = answer.read().decode("utf-8")
    found = CoreFiles()
    found.feed(page)
    if not found.wasm:
        raise Failure("the page %s names no core: no <script data-core=... data-wasm=...>"
                      % url)
    return found.script, found.wasm


def hold_core(held):
    """The server of `held` (a HoldingServer, or the held_site fixture)
    holds back the core's WebAssembly, as the page names it, until
    released; its name."""
    _, wasm = core_files(held.url)
    held.hold([wasm])
    return wasm


# -- the window on the screen -------------------------------------------------------

def red_box(image, red, least=40):
    """The bounding box of the window's red (`red`, its (r, g, b)) on the screen, (x, y, width,
    height), or None: of the rows with at least `least` pixels of it, so
    that a small icon of the same red (the page's own, in a tab) is not
    taken for part of the window; most rows of the box must be such rows,
    so that a frame of that red is not taken for the window."""
    channels = [bytes(1 if v == level else 0 for v in range(256)) for level in red]
    top = bottom = left = right = None
    rows = 0
    n = image.width
    for y in range(image.height):
        row = image.rgb[3 * y * n:3 * (y + 1) * n]
        mask = int.from_bytes(row[0::3].translate(channels[0]), "big")
        if not mask:
            continue
        mask &= int.from_bytes(row[1::3].translate(channels[1]), "big")
        mask &= int.from_bytes(row[2::3].translate(channels[2]), "big")
        if mask.bit_count() < least:
            continue
        pixels = mask.to_bytes(n, "big")
        top = y if top is None else top
        bottom = y
        rows += 1
        first, last = pixels.find(1), pixels.rfind(1)
        left = first if left is None else min(left, first)
        right = last if right is None else max(right, last)
    if top is None or rows < (bottom - top + 1) / 2:
        return None
    return left, top, right - left + 1, bottom - top + 1


class Page:
    """The page in `browser` (started, harness/browsers.py) on `display`
    (harness/screen.py's Display), with OCR's files in `scratch`; the
    results the worked example is to give, `expected`. The console's errors
    before it was made are not its own (no_errors)."""

    def __init__(self, browser, display, scratch, table, expected=None):
        self.browser = browser
        self.display = display
        self.scratch = scratch
        self.report = Report(display)
        self.table = table
        self.expected = dict(table.results if expected is None else expected)
        self.rows = table.controls()
        self.viewport = None  # the viewport's corner on the screen
        self.minibrowser_size = None  # MiniBrowser's window before it was resized
        self.errors_before = len(self.console())

    def ok(self, text):
        self.report.ok(text)

    def evaluate(self, expression):
        return self.browser.evaluate(expression)

    def console(self):
        """The console's errors and warnings so far (none before MiniBrowser,
        which its first page starts, has one)."""
        if isinstance(self.browser, browsers.WebKit) and not self.browser.connection:
            return []
        return self.browser.errors()

    # Loading.

    def go(self, url):
        """To `url`, as a link followed, and its document loaded. MiniBrowser,
        which starts with its first page, goes there through its inspector:
        the document left is marked, so that it does not pass for the new
        one when the address is the same."""
        browser = self.browser
        if not isinstance(browser, browsers.WebKit):
            browser.open(url)
        elif not browser.connection:
            browser.open(url)
        else:
            browser.script("window.quorvelLeft = true")
            browser.command("Page.navigate", url=url)
            wait_until("the page %s to load" % url, lambda: browser.script(
                "!window.quorvelLeft && document.readyState == 'complete' && location.href == %s"
                % json.dumps(url)), timeout=browsers.LOAD_DEADLINE, interval=0.1)
            browser.command("Console.enable")

    def open(self, url, what, held=None):
        """The page at `url` loaded and its window ready and drawn, or, when
        `held` (a HoldingServer, or held_site) holds back the core, drawn
        while the page is loading; the window seen from outside."""
        t0 = time.monotonic()
        try:
            self.go(url)
        except Failure as e:
            raise Failure("%s: the page did not load: %s" % (what, e))
        if held:
            self.wait_loading(what, held)
        else:
            self.wait_ready(what)
        origin = self.wait_window(what)
        print("%s: navigation to the %s window: %.2f s" % (
            what, "loading" if held else "ready", time.monotonic() - t0), flush=True)
        return PageWindow(self, origin)

    def wait_ready(self, what):
        """The page's core loaded and its buttons working."""
        seen = []

        def ready():
            seen.append(self.state())
            if seen[-1] in ENDED:
                raise Failure("%s: the page became %r, saying %r" % (
                    what, seen[-1], self.status_line()))
            return seen[-1] == "ready"
        try:
            wait_until("%s: the page ready" % what, ready, timeout=browsers.LOAD_DEADLINE,
                       interval=0.05)
        except Timeout:
            raise Failure("%s: the page never became ready: it is %r, saying %r; the browser "
                          "shows %r, titled %r" % (what, seen[-1], self.status_line(),
                                                   self.evaluate("location.href"),
                                                   self.evaluate("document.title")))

    def wait_loading(self, what, held):
        """The page loading, with the core held back by `held`: the page has
        asked for it, is "loading", and has its faces."""
        seen = {}

        def loading():
            seen.update(state=self.state(), faces=self.evaluate(FACES_IN))
            return held.waiting and seen["state"] == "loading" and seen["faces"]
        try:
            wait_until("%s: the page loading" % what, loading, timeout=browsers.LOAD_DEADLINE,
                       interval=0.05)
        except Timeout:
            raise Failure("%s: with %s held back, the page is %r, saying %r, its faces %s; it "
                          "asked for the held files: %s" % (
                              what, " ".join(sorted(held.held)), seen.get("state"),
                              self.status_line(), "in" if seen.get("faces") else "not in",
                              held.waiting or "none"))

    def wait_window(self, what):
        """The window #Form1 drawn in the page at 629 x 458 CSS pixels,
        centred, at one device pixel a CSS pixel, its right and bottom
        margins red; on the screen, the red box of that size where the
        element is, settled: its corner on the screen."""
        measure = ("(function (e) { var r = e && e.getBoundingClientRect(); return r && "
                   "[r.left, r.top, r.width, r.height, window.devicePixelRatio,"
                   " document.documentElement.clientWidth]; })(document.getElementById(%s))"
                   % json.dumps(FORM))
        seen = {}

        def drawn():
            seen["element"] = self.evaluate(measure)
            seen["red"] = red_box(self.display.screenshot(), self.table.window_red)
            return (seen["element"] and seen["element"][2:5] == [*self.table.client_area, 1]
                    and seen["red"] and seen["red"][2:] == self.table.client_area)
        try:
            wait_until("%s: the window drawn in the page" % what, drawn,
                       timeout=browsers.LOAD_DEADLINE, interval=0.1)
        except Timeout:
            raise Failure("%s: no window of %d x %d drawn in the page: the element %s is %s "
                          "(left, top, width, height, device pixel ratio, page width), the red "
                          "on the screen %s; the page says %r" % (
                              what, *self.table.client_area, FORM, seen.get("element"),
                              seen.get("red"), self.page_text()))
        left, top, _, _, _, page_width = seen["element"]
        x, y, w, h = seen["red"]
        if abs(left - (page_width - self.table.client_area[0]) / 2) > 0.5:
            raise Failure("%s: the window is not centred: its left edge is at %.1f in a page "
                          "%d wide" % (what, left, page_width))
        self.viewport = (x - round(left), y - round(top))
        # The window settled: the same on the screen three times in a row.
        shots = []

        def settled():
            shots.append(self.display.screenshot(x, y, w, h).rgb)
            return len(shots) > 2 and shots[-1] == shots[-2] == shots[-3]
        wait_until("%s: the window to settle" % what, settled, interval=0.1)
        image = self.display.screenshot(x, y, w, h)
        off = [(px, py) for px, py in
               [(w - 1 - d, py) for d in range(4) for py in range(0, h, 7)]
               + [(px, h - 1 - d) for d in range(4) for px in range(0, w, 7)]
               if image.pixel(px, py) != self.table.window_red]
        if off:
            raise Failure("%s: the window's right and bottom margins are not all red: %s at %s"
                          % (what, image.pixel(*off[0]), off[0]))
        self.ok("%s: the window %s is drawn at %d x %d at %d,%d on the screen, centred in "
                "the page" % (what, FORM, w, h, x, y))
        return x, y

    def window_origin(self):
        """The window's corner on the screen now (the page may have scrolled
        or moved it), from its element."""
        left, top = self.evaluate("(function (r) { return [r.left, r.top]; })(document."
                                  "getElementById(%s).getBoundingClientRect())" % json.dumps(FORM))
        return self.to_screen(left, top)

    def wait_gone_saying(self, when, what, said):
        """The line of the page that said() finds, once the window is gone
        from the screen and from the page too; `when` and `what` name them
        for a failure."""
        def gone():
            line = said()
            red = line and red_box(self.display.screenshot(), self.table.window_red)
            return line if line and red is None and \
                self.evaluate("document.getElementById(%s).hidden" % json.dumps(FORM)) \
                else None
        try:
            return wait_until("the page to say that %s" % what, gone)
        except Timeout:
            raise Failure("%s the page says %r, the window's hidden is %s and the red on the "
                          "screen is %s" % (
                              when, self.page_text(),
                              self.evaluate("document.getElementById(%s).hidden"
                                            % json.dumps(FORM)),
                              red_box(self.display.screenshot(), self.table.window_red)))

    # What the page's elements say.

    def focus(self):
        """The id of the page's focused element ('' for one without)."""
        return self.evaluate("document.activeElement ? document.activeElement.id : null")

    def texts(self, names):
        """The texts of fields and results: each element's value."""
        return self.evaluate("(function (names) { var texts = {}; names.forEach(function (n) {"
                             " var e = document.getElementById(n); texts[n] = e ? e.value : null;"
                             " }); return texts; })(%s)" % js_names(names))

    def state(self):
        return self.evaluate("document.documentElement.dataset.quorvel")

    def status_line(self):
        return " ".join((self.evaluate(
            "(document.getElementById(%s) || {}).textContent" % json.dumps(STATUS_LINE))
            or "").split())

    def dialog_open(self):
        """The dialog's text if it is open, else None."""
        return self.evaluate("(function (d, t) { return d.open ? t.textContent : null; })"
                             "(document.getElementById(%s), document.getElementById(%s))" % (
                                 json.dumps(DIALOG), json.dumps(DIALOG_TEXT)))

    def clicks(self):
        """The clicks the page has seen since COUNT_CLICKS was first asked."""
        return self.evaluate(COUNT_CLICKS)

    def wait_click(self, what, before):
        """A click, made when clicks() was `before`, has reached the page."""
        wait_until("%s to reach the page" % what, lambda: self.clicks() > before, interval=POLL)

    def page_text(self):
        try:
            return (self.evaluate("document.body ? document.body.innerText : ''") or "")[-300:]
        except Exception as e:  # the page's text only explains a failure
            return "(unreadable: %s)" % e

    def to_screen(self, x, y):
        """A point of the page's viewport (CSS pixels), on the screen."""
        return self.viewport[0] + round(x), self.viewport[1] + round(y)

    # The checks.

    def no_errors(self, when):
        """No error or warning in the console since this Page was made."""
        errors = self.console()[self.errors_before:]
        if errors:
            raise Failure("%s, the console shows: %s" % (when, " | ".join(errors)))
        self.ok("%s, no error or warning in the console" % when)

    def check_texts(self, expected, when, case=None):
        now = self.texts(list(expected))
        if now != expected:
            changed = {n: (expected[n], now[n]) for n in expected if now[n] != expected[n]}
            raise Failure("%s%s, these texts are not as expected (expected, shown): %s" % (
                "case %r: " % case if case else "", when, changed))

    def check_start(self, view, what):
        """The start texts on the screen by OCR, and in the page."""
        view.expect_start()
        start = {c.name: c.caption for c in self.rows if c.kind in ("Field", "Result")}
        self.check_texts(start, "%s, at the start" % what)

    def check_dialog(self, state, message, when, case=None):
        """The dialog as the page holds it (Dialog.state()): open and modal,
        titled Quorvel, the exact message, one button OK, the focus on it."""
        where = "case %r: " % case if case else ""
        problems = []
        if not state.get("modal"):
            problems.append("it is not modal (not :modal)")
        if state.get("title") != "Quorvel":
            problems.append("its title is %r" % state.get("title"))
        if state.get("text") != message:
            problems.append("its text is %r, expected %r" % (state.get("text"), message))
        ids = [b[0] for b in state.get("buttons", [])]
        if [b[1].strip() for b in state.get("buttons", [])] != ["OK"]:
            problems.append("its buttons are %r, expected one OK" % state.get("buttons"))
        elif state.get("focus") != ids[0]:
            problems.append("the focus is on %r, not on its OK" % state.get("focus"))
        if problems:
            raise Failure("%sthe dialog %s %s: %s" % (where, DIALOG, when, "; ".join(problems)))

    def check_focus_back(self, name, when, case=None):
        try:
            wait_until("the focus back on %s" % name, lambda: self.focus() == name, timeout=2)
        except Timeout:
            raise Failure("%s%s, the focus is on %r, not back on %s" % (
                "case %r: " % case if case else "", when, self.focus(), name))

    def live_region_says(self, button, results, when, case=None):
        """The live region says the button's announcement (form.json's,
        made by form/announcement.h) of the results: each result's meaning
        and unit (its description in the table) with its value; and the
        focus is still on the button."""
        wanted = " ".join(self.table.announcement(button, results).split())
        seen = []

        def says():
            seen.append(" ".join((self.evaluate("(document.getElementById(%s) || {}).textContent"
                                                % json.dumps(LIVE_REGION)) or "").split()))
            return seen[-1] == wanted
        try:
            wait_until("the live region to say the results", says, timeout=5)
        except Timeout:
            raise Failure("%s%s, the live region %s says %r; expected %r" % (
                "case %r: " % case if case else "", when, LIVE_REGION, seen[-1], wanted))
        if self.focus() != button:
            raise Failure("%s%s, the focus is on %r, not on %s" % (
                "case %r: " % case if case else "", when, self.focus(), button))

    def check_title_and_icon(self, site_url, icons):
        """The page's title is Quorvel, and every icon it names is the
        page's own (under `site_url`) and one of the program's PNGs in the
        folder `icons` (quorvel-SIZE.png), byte for byte."""
        title = self.evaluate("document.title")
        if title != "Quorvel":
            raise Failure("the page's title is %r, expected 'Quorvel'" % title)
        links = self.evaluate(
            browsers.ELEMENTS + "(document, 'link[rel~=icon]').map(l => l.href)")
        ours = {}
        for path in glob.glob(os.path.join(icons, "quorvel-*.png")):
            with open(path, "rb") as f:
                ours[f.read()] = os.path.basename(path)
        if not ours:
            raise Failure("no icon quorvel-*.png in %s" % icons)
        if not links:
            raise Failure("the page names no icon")
        for href in links:
            if not href.startswith(site_url):
                raise Failure("the page's icon %s is not the page's own" % href)
            with urllib.request.urlopen(href, timeout=10) as answer:
                body = answer.read()
                kind = answer.headers.get("Content-Type")
            if body not in ours:
                raise Failure("the page's icon %s (%s, %d bytes) is none of the program's "
                              "icons in %s" % (href, kind, len(body), icons))
        self.ok("the page's title is 'Quorvel', its icons %s are the program's %s" % (
            ", ".join(h[len(site_url):] for h in links),
            ", ".join(sorted(ours[b] for b in ours))))

    def check_layout(self, what):
        """Every control's element at its box of the table, to the CSS
        pixel, relative to the window (twips / 15; a symbol label's width
        its reach); every label's and button's caption whole, its text
        inside its box, and the table's."""
        found = self.evaluate((
            "(function (names) { var form = document.getElementById(%s).getBoundingClientRect();"
            " var out = {}; names.forEach(function (n) { var e = document.getElementById(n);"
            " if (!e) { out[n] = null; return; } var r = e.getBoundingClientRect();"
            " var shown = e.cloneNode(true);"
            " @ELEMENTS@(shown, '.visually-hidden').forEach(function (h) { h.remove(); });"
            " out[n] = {box: [r.left - form.left, r.top - form.top, r.width, r.height],"
            " scroll: [e.scrollWidth, e.clientWidth, e.scrollHeight, e.clientHeight],"
            " text: shown.textContent}; }); return out; })(%s)" % (
                json.dumps(FORM), js_names(c.name for c in self.rows))
        ).replace("@ELEMENTS@", browsers.ELEMENTS))
        misplaced, clipped, miswritten = [], [], []
        for c in self.rows:
            element = found[c.name]
            if element is None:
                misplaced.append("%s has no element" % c.name)
                continue
            left, top, width, height = (v / self.table.twips_per_pixel for v in c.box)
            if c.reach > 0:
                width = c.reach / self.table.twips_per_pixel
            wanted = [left, top, width, height]
            if any(abs(a - b) >= 0.5 for a, b in zip(element["box"], wanted)):
                misplaced.append("%s at %s, expected %s" % (
                    c.name, [round(v, 2) for v in element["box"]], [round(v) for v in wanted]))
            if c.kind in ("Label", "Button"):
                sw, cw, sh, ch = element["scroll"]
                if sw > cw or sh > ch:
                    clipped.append("%s %r: its text takes %d x %d in a box of %d x %d" % (
                        c.name, c.caption, sw, sh, cw, ch))
                if " ".join(element["text"].split()) != " ".join(c.caption.split()):
                    miswritten.append("%s shows %r, expected %r" % (
                        c.name, element["text"], c.caption))
        problems = misplaced + clipped + miswritten
        if problems:
            raise Failure("%s, the controls' elements relative to the window %s (left, top, "
                          "width, height in CSS pixels): %s" % (what, FORM, "; ".join(problems)))
        self.ok("%s, the %d controls' elements are at their boxes of the table to the CSS "
                "pixel, and every caption of a label or button is whole and the table's"
                % (what, len(self.rows)))

    # The viewport.

    def set_viewport(self, size):
        """The page's viewport made `size`, (width, height) in CSS pixels,
        the engine's own way, with the mouse still the pointer; None: back
        to the browser window's. Chromium through its DevTools protocol (a
        desktop's screen: mobile false, no touch), Firefox through WebDriver
        BiDi; MiniBrowser's window is resized on the display, its height
        kept."""
        engine = self.browser.name
        if engine == "chromium":
            if size:
                self.browser.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
                    "width": size[0], "height": size[1], "deviceScaleFactor": 1,
                    "mobile": False})
            else:
                self.browser.driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
        elif engine == "firefox":
            self.browser.command("browsingContext.setViewport", context=self.browser.context,
                                 viewport=size and {"width": size[0], "height": size[1]})
        else:
            found = self.display.run("xdotool", "search", "--onlyvisible", "--pid",
                                     str(self.browser.process.pid), check=False).split()
            if not found:
                raise Failure("MiniBrowser has no window on the display to resize")
            window = found[-1]
            now = self.display.geometry(window)
            if not self.minibrowser_size:
                self.minibrowser_size = now[2:]
            if size:
                inside = self.evaluate("innerWidth")
                wanted = (size[0] + now[2] - inside, now[3])
            else:
                wanted = self.minibrowser_size
            self.display.run("xdotool", "windowsize", window, *map(str, wanted))


class PageWindow(Window):
    """The window of the page: the outside view of harness.window.Window,
    which types and reads through the screen, with the page's own elements
    to wait on before it reads (the focus in a field, a field's value), and
    to read the exact texts from."""

    # The browsers draw the focus ring over a field's border and two
    # pixels inside it.
    inset = 4

    def __init__(self, page, origin):
        super().__init__(page.display, page.report, page.scratch, origin, page.table,
                         page.expected)
        self.page = page
        self.fields = [c.name for c in page.rows if c.kind in ("Field", "Result")]

    def type_into(self, name, text, case=None):
        """A real click into the field, then real keys: select all, erase,
        type; once the field has the focus (keys that come before could go
        elsewhere), and until it holds the text (keys still queued could go
        into the next field clicked)."""
        where = "case %r: " % case if case else ""
        self.click(name)
        try:
            wait_until("the focus in %s" % name, lambda: self.page.focus() == name,
                       interval=POLL)
        except Timeout:
            raise Failure("%sa click on %s gave it no focus: the focus is on %r" % (
                where, name, self.page.focus()))
        self.display.key("ctrl+a", "BackSpace")
        if text:
            self.display.type(text)
        seen = []
        try:
            wait_until("%s to hold %r" % (name, text),
                       lambda: seen.append(self.page.texts([name])[name]) or seen[-1] == text,
                       interval=POLL)
        except Timeout:
            raise Failure("%s%r typed with real keys into %s, which holds %r" % (
                where, text, name, seen[-1]))

    def texts(self):
        return self.page.texts(self.fields)


class Dialog:
    """The page's message box, the modal <dialog> ShowMessage, as
    harness.window.Window.refusal watches one: on the screen, where the
    page puts it, read by OCR (its text and its buttons' captions); and in
    the page, which gives its exact text, whether it is modal, where the
    focus is while it is open and where it goes when it closes. `pressed`
    is the button whose click opens it."""

    def __init__(self, page, view, pressed):
        self.page = page
        self.view = view
        self.pressed = pressed
        self.before = None
        self.shown = None
        self.picture = None

    def state(self):
        """The dialog as the page holds it; its rectangles, of the dialog,
        its text and each button, in CSS pixels of the viewport."""
        state = self.page.evaluate((
            "(function (d, title, text) { if (!d) return null;"
            " function rect(e) { var r = e ? e.getBoundingClientRect() : null;"
            "   return r && [r.left, r.top, r.width, r.height]; }"
            " var buttons = @ELEMENTS@(d, 'button');"
            " return {open: d.open, modal: d.matches(':modal'),"
            "  title: title && title.textContent, text: text && text.textContent,"
            "  buttons: buttons.map(function (b) { return [b.id, b.textContent]; }),"
            "  focus: document.activeElement && document.activeElement.id,"
            "  rects: [rect(d), rect(text)].concat(buttons.map(rect))}; })"
            "(document.getElementById(%s), document.getElementById(%s),"
            " document.getElementById(%s))" % (
                json.dumps(DIALOG), json.dumps(DIALOG_TITLE), json.dumps(DIALOG_TEXT))
        ).replace("@ELEMENTS@", browsers.ELEMENTS))
        if state is None:
            raise Failure("the page has no dialog %s" % DIALOG)
        return state

    def arm(self):
        self.before = self.view.texts()

    # Where a key meant for the box went: the page logs every key event it
    # gets from just before the key, with the focus it met, and the X
    # server's focus is noted, before the key and when the box stays open.
    KEY_LOG = ("(function () { window.quorvelKeys = [];"
               " ['keydown', 'keyup'].forEach(function (type) {"
               "  window.addEventListener(type, function (e) { window.quorvelKeys.push("
               "   e.type + ' ' + e.key + ' on ' + (document.activeElement && document.activeElement.id)"
               "   + ' at ' + Math.round(performance.now())); }, true); });"
               " return Math.round(performance.now()); })()")
    KEY_NAMES = {"Return": "Enter", "Escape": "Escape"}  # X keysym: the DOM's key

    def x_focus(self):
        display = self.view.display
        window = display.run("xdotool", "getwindowfocus", check=False).strip()
        name = display.run("xdotool", "getwindowfocus", "getwindowname", check=False).strip()
        return "%s %r" % (window or "(none)", name)

    def before_key(self):
        """The state a key for the box needs, waited for: the box open with
        the focus on its OK, the page with the keyboard's focus, and the X
        server's focus on the browser's window (its title the page's);
        then the page's key log armed."""
        seen = {}

        def ready():
            seen.update(self.state(), page_focus=self.page.evaluate("document.hasFocus()"),
                        x_focus=self.x_focus())
            ok = seen["buttons"][0][0] if seen["buttons"] else None
            return seen["open"] and seen["focus"] == ok and seen["page_focus"] and \
                "Quorvel" in seen["x_focus"]
        try:
            wait_until("the message box ready for a key", ready, interval=0.05)
        except Timeout as e:
            raise Failure("%s: the box is %s, the focus on %r, the page %s the focus, the X "
                          "focus on %s" % (e, "open" if seen.get("open") else "closed",
                                           seen.get("focus"),
                                           "has" if seen.get("page_focus") else "has not",
                                           seen.get("x_focus")))
        self.x_focus_before = seen["x_focus"]
        self.key_at = self.page.evaluate(self.KEY_LOG)

    def after_key(self, key):
        """The key's effect in the page: the box closed and the focus back
        where it was. If the box stays open and the page never got the key,
        the key is sent once more, and the run says so; a key that came and
        left the box open is a fault of the page's."""
        def closed():
            return not self.state()["open"]
        try:
            wait_until("%s to close the message box in the page" % key, closed)
            return
        except Timeout as e:
            keys = self.page.evaluate("window.quorvelKeys || []")
            if any(k.startswith("keydown %s " % self.KEY_NAMES.get(key, key)) for k in keys):
                raise Failure("%s, though the page got it; %s" % (e, self.why_open()))
        print("note: %s never reached the page (its key events: %s; the X focus %s): sent "
              "once more" % (key, keys or "none", self.x_focus()), flush=True)
        self.view.display.key(key)
        try:
            wait_until("%s, sent again, to close the message box in the page" % key, closed)
        except Timeout as e:
            raise Failure("%s; %s" % (e, self.why_open()))

    def why_open(self):
        state = self.state()
        page = self.page.evaluate(
            "({keys: window.quorvelKeys || null, hasFocus: document.hasFocus(),"
            " now: Math.round(performance.now()), visibility: document.visibilityState})")
        drawn = "" if state["open"] or not self.shown else (
            "; the page closed it, but its window on the screen still shows it%s" % (
                "" if self.screen(self.shown["rects"][0]).rgb != self.picture else
                ", unchanged since the box was drawn: the browser draws no more"))
        return ("the dialog is %s, the focus on %r; the page %s the focus (%s); its key events "
                "since the key was armed at %s ms (now %s ms): %s; the X focus before the key: %s, "
                "now: %s%s" % (
                    "open" if state["open"] else "closed", state["focus"],
                    "has" if page["hasFocus"] else "has not", page["visibility"],
                    self.key_at, page["now"], page["keys"] or "none",
                    self.x_focus_before, self.x_focus(), drawn))

    def wait_shown(self):
        seen = {}

        def shown():
            seen.update(self.state())
            return seen["open"]
        try:
            wait_until("the dialog %s to open" % DIALOG, shown)
        except Timeout:
            raise Failure("no dialog %s opened on the click on %s: the page shows %s, the "
                          "focus is on %r" % (DIALOG, self.pressed, seen, self.page.focus()))
        self.shown = seen

        # The dialog drawn: the same on the screen twice in a row.
        shots = []

        def settled():
            shots.append(self.screen(self.shown["rects"][0]).rgb)
            return len(shots) > 1 and shots[-1] == shots[-2]
        wait_until("the dialog to be drawn", settled, interval=0.1)
        self.picture = shots[-1]

    def screen(self, rect):
        """What the screen shows of a rectangle of the page."""
        x, y = self.page.to_screen(rect[0], rect[1])
        return self.page.display.screenshot(x, y, int(rect[2]), int(rect[3]))

    def describe(self):
        return "the dialog %s (%d x %d)" % (DIALOG, self.shown["rects"][0][2],
                                              self.shown["rects"][0][3])

    def read(self):
        """The dialog's text by OCR, at several enlargements, and each
        button's caption, on the screen."""
        text = self.screen(self.shown["rects"][1])
        readings = [" ".join(t.split()) for t in
                    ocr([(text, f) for f in MESSAGE_ENLARGEMENTS], self.view.scratch, psm=6)]
        buttons = []
        for rect in self.shown["rects"][2:]:
            inside = self.screen([rect[0] + 3, rect[1] + 3, rect[2] - 6, rect[3] - 6])
            texts = ocr([(inside, f) for f in (4, 3, 5)], self.view.scratch, psm=7)
            buttons.append(collections.Counter(texts).most_common(1)[0][0])
        return {"message": readings, "buttons": buttons}

    def check(self, message):
        """In the page: the dialog modal, its exact text, one button OK with
        the focus, nothing changed behind it."""
        self.page.check_dialog(self.state(), message, "after a click on %s" % self.pressed)
        self.page.check_texts(self.before, "with the dialog open")

    def gone(self):
        """Closed in the page, and no longer on the screen where it was."""
        return not self.state()["open"] and \
            self.screen(self.shown["rects"][0]).rgb != self.picture

    def closed(self):
        self.page.check_focus_back(self.pressed, "the dialog closed")
        self.page.check_texts(self.before, "after the dialog closed")
