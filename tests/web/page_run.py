#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""The web page in a real browser, headed on Xvfb with openbox at a desktop
size, served from 127.0.0.1 on a free port, driven from outside the browser
as a person would (real keys and clicks, XTest) and read back both from the
screen by OCR, as the Windows program's run reads its window, and from the
page's own elements (DOM), which give the exact texts:

- the first visit meets the core held back by the server (its WebAssembly,
  as the page names it): the page is "loading", and the window is there
  and works, so the checks that follow up to "Calcola" are made then;
- the page's title is "Quorvel" and its icons are the program's own;
- the window #Form1 is drawn 629 x 458 CSS pixels, centred, dark red to its
  right and bottom edges; the start texts are there and the focus is on
  "R suggerita" (Command4);
- every control's element is at its box of the control table, to the CSS
  pixel, relative to the window (twips / 15; a symbol label's width its
  reach), and every caption is whole: no label's text overflows its box;
- Tab moves through the nine stops in the table's order and then out of
  the window, Shift+Tab back through them and out before the first: the
  page traps no focus;
- the worked example is typed with real keys and "Calcola" clicked with a
  real click while the core is held back: nothing yet; the core released,
  the click runs: C1, C2 and RB are read by OCR and from the page, with the
  decimal comma of the browser's language (it-IT), each written once; the
  live region says each result's meaning, unit and value, once, and the
  focus stays on Calcola; a second click with the same values is spoken
  again, the live region emptied and given the results anew (watched with
  a MutationObserver);
- two refusals show the modal dialog with the exact message and one OK;
  Enter closes one, Esc the other, the focus goes back to Calcola, and no
  field or result changes;
- every case of the shared table of designs, refusals and "Azzera"
  (tests/cases/window_cases.json) typed into the real fields with real keys
  and its buttons clicked: the nine texts, or the message, exactly;
- the page's viewport set, the engine's own way, with the mouse as the
  pointer: at 629 CSS px wide the window's layout, every control at its
  table place; at 628 and at 600 the layout of one column, with nothing
  wider than the page, every control inside it, none over another, and
  the controls read top to bottom in the document's order, the focusable
  ones in the table's tab order, the heading first, each result after the
  button that writes it;
- once the page's service worker controls the page the server is stopped,
  and the page opened from a link with a query still opens the window,
  which still calculates;
- "Esci" ends the program: the window goes, and the page says so;
- a trap in the core (a WebAssembly.RuntimeError out of its design action,
  on a real click of Calcola) takes the window away, and the page says why;
- "Esci" clicked while the core is held back, on a server of its own (a
  new origin): the page says that the program was closed, and still does
  once the core has come and loaded, with no window and no error;
- the console shows no error or warning at any point before the next;
- every process the run started is gone at the end.

Usage: page_run.py [--shots DIR] [--expect NAME=TEXT] [--language TAG]
                   ENGINE SITE ICONS
ENGINE is chromium, firefox or webkit; SITE the folder of the release's
files; ICONS the folder of the program's icons as PNG (quorvel-SIZE.png).
--expect and --language show that the checks fail on a wrong result.
Exit status: 0 passed, 1 failed, 77 when Xvfb cannot start here.
"""

import argparse
import collections
import functools
import glob
import html.parser
import json
import os
import sys
import tempfile
import threading
import time
import urllib.parse
import urllib.request

HERE = os.path.dirname(os.path.realpath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "outside"))
from outside import (CLIENT_AREA, EMPTY_CUTOFF, EMPTY_GAIN, INPUTS,  # noqa: E402
                     MESSAGE_ENLARGEMENTS, RESULTS, START_TEXTS, TWIPS_PER_PIXEL, WINDOW_RED,
                     Display, Failure, Report, Timeout, Window, announcement, control_table,
                     controls, ocr, run_to_end, wait_until, window_cases)
import browsers  # noqa: E402
import serving  # noqa: E402
from harness.layout import layout_problems  # noqa: E402

SCREEN = (1280, 1024)
LANGUAGE = "it-IT"
# The decimal separator the page writes results with under LANGUAGE.
SEPARATOR = ","
# Milliseconds between keys. The worked example is typed at a brisk
# typist's pace; the shared table's cases at the pace each engine keeps up
# with (WebKitGTK on a busy machine can lose a key repeated within a few
# tens of milliseconds).
KEY_DELAY = 60
CASE_KEY_DELAY = {"chromium": 8, "firefox": 8, "webkit": 30}
# Seconds between looks at the page's elements while waiting on them.
POLL = 0.01
# The line the page shows once the program has ended says that it was
# closed ("chiuso").
CLOSED_WORD = "chius"
# The line it shows once the program has stopped on an error ("si è fermato
# per un errore").
STOPPED_WORDS = "fermato per un errore"
# A trap as the engines word one, the most common of them.
TRAP = "Out of bounds memory access"
# The core's export that runs a design action (web/core_exports.cpp), and
# the global that makes the core's module (quorvel-core.js).
DESIGN_ACTION = "quorvel_act"
CORE_FACTORY = "QuorvelCore"
# Seconds a held file's answer waits at most for its release.
HOLD_DEADLINE = 120.0
# The query of a link to the page, as another site or a message may add.
LINK_QUERY = "?da=link"
# The page's widths at the edge of the window's layout (CSS pixels): the
# window's width, a pixel less, and a narrow desktop window; and the height
# of the viewport then.
LAYOUT_EDGES = (CLIENT_AREA[0], CLIENT_AREA[0] - 1, 600)
LAYOUT_EDGE_HEIGHT = 740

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

# Set before the page's own scripts: the core's module, once loaded, has its
# design action throw the trap the engines throw on a memory access out of
# bounds, through the page's own handling of a call into the core. The
# module's factory (emscripten's MODULARIZE, the global CORE_FACTORY) is
# caught as the core's script defines it; window.quorvelRunTrap tells that
# the module went through it, window.quorvelRunCore that the core has
# loaded (on every later load too).
TRAP_SCRIPT = """(function () {
  var factory, action = %(action)s, trap = %(trap)s;
  Object.defineProperty(window, %(factory)s, {
    configurable: true,
    get: function () { return factory; },
    set: function (original) {
      factory = function () {
        return original.apply(this, arguments).then(function (module) {
          window.quorvelRunCore = true;
          if (typeof module[action] === "function") {
            module[action] = function () { throw new WebAssembly.RuntimeError(trap); };
            window.quorvelRunTrap = true;
          }
          return module;
        });
      };
    }
  });
})();""" % {"action": json.dumps("_" + DESIGN_ACTION), "trap": json.dumps(TRAP),
            "factory": json.dumps(CORE_FACTORY)}


# Every write to the live region and to the results: each element's text
# at the end of each task that changed it (when a MutationObserver hears of
# it), after its text when the watch began. A screen reader speaks a live
# region when its text changes from one such moment to the next: the same
# text written again over itself is not spoken again.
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


# -- the server --------------------------------------------------------------------

class Handler(serving.Handler):
    """The release's files, never from the browser's own cache: offline,
    only the service worker's cache can serve them."""

    def end_headers(self):
        self.send_header("Cache-Control", "no-store")
        super().end_headers()

    def do_GET(self):
        self.server.hold_back(self.path)
        super().do_GET()

    def log_message(self, format, *args):
        self.server.requests.append(self.requestline)


class Server(serving.Server):
    """The release's files from 127.0.0.1 on a free port; the answers for
    some files can be held back, as a slow network holds them, until
    release()."""

    def __init__(self, site):
        self.requests = []
        self.held = set()  # the names of the files whose answers wait
        self.gate = threading.Event()
        self.gate.set()
        self.waiting = []  # the held requests that came, by file name
        super().__init__(functools.partial(Handler, directory=site))

    def hold(self, names):
        """From now on the files `names` are answered only after release()."""
        self.held = set(names)
        self.gate.clear()

    def release(self):
        self.gate.set()

    def hold_back(self, path):
        name = urllib.parse.unquote(urllib.parse.urlsplit(path).path).lstrip("/")
        if name in self.held and not self.gate.is_set():
            self.waiting.append(name)
            # A run that fails while a file is held stops the server, which
            # releases it; the deadline only ends a thread left behind.
            self.gate.wait(HOLD_DEADLINE)

    def stop(self):
        """No more answers, the port closed and the browser's connections
        ended: as a server gone."""
        self.release()
        super().stop()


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


# -- the page, seen from outside -------------------------------------------------

def red_box(image, least=40):
    """The bounding box of the window's red on the screen, (x, y, width,
    height), or None: of the rows with at least `least` pixels of it, so
    that a small icon of the same red (the page's own, in a tab) is not
    taken for part of the window; most rows of the box must be such rows,
    so that a frame of that red is not taken for the window."""
    channels = [bytes(1 if v == level else 0 for v in range(256)) for level in WINDOW_RED]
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


class PageWindow(Window):
    """The window of the page: the outside view of outside.Window, which
    types and reads through the screen, with the page's own elements to
    wait on before it reads (the focus in a field, a field's value), and to
    read the exact texts from."""

    # The browsers draw the focus ring over a field's border and two
    # pixels inside it.
    inset = 4

    def __init__(self, run, origin, expected):
        super().__init__(run.display, run.report, run.scratch, origin, expected)
        self.run = run
        self.fields = [c.name for c in controls() if c.kind in ("Field", "Result")]

    def type_into(self, name, text, case=None):
        """A real click into the field, then real keys: select all, erase,
        type; once the field has the focus (keys that come before could go
        elsewhere), and until it holds the text (keys still queued could go
        into the next field clicked)."""
        where = "case %r: " % case if case else ""
        self.click(name)
        try:
            wait_until("the focus in %s" % name, lambda: self.run.focus() == name,
                       interval=POLL)
        except Timeout:
            raise Failure("%sa click on %s gave it no focus: the focus is on %r" % (
                where, name, self.run.focus()))
        self.display.key("ctrl+a", "BackSpace")
        if text:
            self.display.type(text)
        seen = []
        try:
            wait_until("%s to hold %r" % (name, text),
                       lambda: seen.append(self.run.texts([name])[name]) or seen[-1] == text,
                       interval=POLL)
        except Timeout:
            raise Failure("%s%r typed with real keys into %s, which holds %r" % (
                where, text, name, seen[-1]))

    def texts(self):
        return self.run.texts(self.fields)


class Dialog:
    """The page's message box, the modal <dialog> ShowMessage, as
    outside.Window.refusal watches one: on the screen, where the page puts
    it, read by OCR (its text and its buttons' captions); and in the page,
    which gives its exact text, whether it is modal, where the focus is
    while it is open and where it goes when it closes."""

    def __init__(self, run, view, pressed):
        self.run = run
        self.view = view
        self.pressed = pressed
        self.before = None
        self.shown = None
        self.picture = None

    def state(self):
        """The dialog as the page holds it; its rectangles, of the dialog,
        its text and each button, in CSS pixels of the viewport."""
        state = self.run.evaluate((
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
            seen.update(self.state(), page_focus=self.run.evaluate("document.hasFocus()"),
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
        self.key_at = self.run.evaluate(self.KEY_LOG)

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
            keys = self.run.evaluate("window.quorvelKeys || []")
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
        page = self.run.evaluate(
            "({keys: window.quorvelKeys || null, hasFocus: document.hasFocus(),"
            " now: Math.round(performance.now()), visibility: document.visibilityState})")
        drawn = "" if state["open"] else (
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
            self.view.report.shot("failure")
            raise Failure("no dialog %s opened on the click on %s: the page shows %s, the "
                          "focus is on %r" % (DIALOG, self.pressed, seen, self.run.focus()))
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
        x, y = self.run.to_screen(rect[0], rect[1])
        return self.run.display.screenshot(x, y, int(rect[2]), int(rect[3]))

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
        self.run.check_dialog(self.state(), message, "after a click on %s" % self.pressed)
        self.run.check_texts(self.before, "with the dialog open")

    def gone(self):
        """Closed in the page, and no longer on the screen where it was."""
        return not self.state()["open"] and \
            self.screen(self.shown["rects"][0]).rgb != self.picture

    def closed(self):
        self.run.check_focus_back(self.pressed, "the dialog closed")
        self.run.check_texts(self.before, "after the dialog closed")


# -- the run -------------------------------------------------------------------------

class ConsoleFailure(Failure):
    """The console showed an error or a warning: the failure says them."""


class Run:
    def __init__(self, args):
        self.args = args
        self.site = os.path.realpath(args.site)
        self.icons = os.path.realpath(args.icons)
        self.scratch = tempfile.mkdtemp(prefix="quorvel-page-run-")
        os.chmod(self.scratch, 0o700)
        self.display = Display(self.scratch, size=SCREEN, key_delay=KEY_DELAY)
        # Each wait after a click is on the page's own elements.
        self.display.paced_clicks = False
        self.report = Report(self.display, args.shots)
        self.server = None
        self.servers = []  # others, each a new origin for the browser
        self.browser = None
        self.expected = dict(RESULTS)
        for item in args.expect:
            name, _, text = item.partition("=")
            if name not in RESULTS:
                raise SystemExit("--expect: %s is not one of %s" % (name, ", ".join(RESULTS)))
            self.expected[name] = text
        self.mark = self.scratch
        self.table = controls()
        self.origin = None
        self.viewport = None
        self.minibrowser_size = None  # MiniBrowser's window before it was resized

    def ok(self, text):
        self.report.ok(text)

    def evaluate(self, expression):
        return self.browser.evaluate(expression)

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

    def to_screen(self, x, y):
        """A point of the page's viewport (CSS pixels), on the screen."""
        return self.viewport[0] + round(x), self.viewport[1] + round(y)

    def no_errors(self, when):
        errors = self.browser.errors()
        if errors:
            raise ConsoleFailure("%s, the console shows: %s" % (when, " | ".join(errors)))
        self.ok("%s, no error or warning in the console" % when)

    def page_text(self):
        try:
            return (self.evaluate("document.body ? document.body.innerText : ''") or "")[-300:]
        except Exception as e:  # the page's text only explains a failure
            return "(unreadable: %s)" % e

    def check_texts(self, expected, when, case=None):
        now = self.texts(list(expected))
        if now != expected:
            changed = {n: (expected[n], now[n]) for n in expected if now[n] != expected[n]}
            raise Failure("%s%s, these texts are not as expected (expected, shown): %s" % (
                "case %r: " % case if case else "", when, changed))

    def check_dialog(self, state, message, when, case=None):
        """The dialog as the page holds it: open and modal, titled Quorvel,
        the exact message, one button OK, the focus on it."""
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
        and unit (its description in the table) with its value."""
        wanted = " ".join(announcement(button, results).split())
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

    # The window on the screen.

    def wait_ready(self, what):
        """The page's core loaded and its buttons working."""
        seen = []

        def ready():
            seen.append(self.state())
            if seen[-1] in ("stopped", "unsupported", "failed", "closed"):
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

    def wait_loading(self, what, server):
        """The page loading, with the core held back by `server`: the page
        has asked for it, is "loading", and has its faces."""
        seen = {}

        def loading():
            seen.update(state=self.state(), faces=self.evaluate(FACES_IN))
            return server.waiting and seen["state"] == "loading" and seen["faces"]
        try:
            wait_until("%s: the page loading" % what, loading, timeout=browsers.LOAD_DEADLINE,
                       interval=0.05)
        except Timeout:
            raise Failure("%s: with %s held back, the page is %r, saying %r, its faces %s; it "
                          "asked for the held files: %s" % (
                              what, " ".join(sorted(server.held)), seen.get("state"),
                              self.status_line(), "in" if seen.get("faces") else "not in",
                              server.waiting or "none"))

    def wait_window(self, what):
        """The window #Form1 drawn in the page at 629 x 458 CSS pixels,
        centred, at one device pixel a CSS pixel; on the screen, the red box
        of that size where the element is: its corner on the screen."""
        measure = ("(function (e) { var r = e && e.getBoundingClientRect(); return r && "
                   "[r.left, r.top, r.width, r.height, window.devicePixelRatio,"
                   " document.documentElement.clientWidth]; })(document.getElementById(%s))"
                   % json.dumps(FORM))
        seen = {}

        def drawn():
            seen["element"] = self.evaluate(measure)
            seen["red"] = red_box(self.display.screenshot())
            return (seen["element"] and seen["element"][2:5] == [*CLIENT_AREA, 1]
                    and seen["red"] and seen["red"][2:] == CLIENT_AREA)
        try:
            wait_until("%s: the window drawn in the page" % what, drawn,
                       timeout=browsers.LOAD_DEADLINE, interval=0.1)
        except Timeout:
            self.report.shot("failure")
            raise Failure("%s: no window of %d x %d drawn in the page: the element %s is %s "
                          "(left, top, width, height, device pixel ratio, page width), the red "
                          "on the screen %s; the page says %r" % (
                              what, *CLIENT_AREA, FORM, seen.get("element"), seen.get("red"),
                              self.page_text()))
        left, top, _, _, _, page_width = seen["element"]
        x, y, w, h = seen["red"]
        if abs(left - (page_width - CLIENT_AREA[0]) / 2) > 0.5:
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
               if image.pixel(px, py) != WINDOW_RED]
        if off:
            raise Failure("%s: the window's right and bottom margins are not all red: %s at %s"
                          % (what, image.pixel(*off[0]), off[0]))
        self.ok("%s: the window %s is drawn at %d x %d at %d,%d on the screen, centred in "
                "the page" % (what, FORM, w, h, x, y))
        self.origin = (x, y)
        return x, y

    def wait_gone_saying(self, when, what, said):
        """The line of the page that said() finds, once the window is gone
        from the screen and from the page too; `when` and `what` name them
        for a failure."""
        def gone():
            line = said()
            return line if line and red_box(self.display.screenshot()) is None and \
                self.evaluate("document.getElementById(%s).hidden" % json.dumps(FORM)) \
                else None
        try:
            return wait_until("the page to say that %s" % what, gone)
        except Timeout:
            self.report.shot("failure")
            raise Failure("%s the page says %r, the window's hidden is %s and the red on the "
                          "screen is %s" % (
                              when, self.page_text(),
                              self.evaluate("document.getElementById(%s).hidden"
                                            % json.dumps(FORM)),
                              red_box(self.display.screenshot())))

    # The checks.

    def check_title_and_icon(self):
        title = self.evaluate("document.title")
        if title != "Quorvel":
            raise Failure("the page's title is %r, expected 'Quorvel'" % title)
        links = self.evaluate(
            browsers.ELEMENTS + "(document, 'link[rel~=icon]').map(l => l.href)")
        ours = {}
        for path in glob.glob(os.path.join(self.icons, "quorvel-*.png")):
            with open(path, "rb") as f:
                ours[f.read()] = os.path.basename(path)
        if not links:
            raise Failure("the page names no icon")
        for href in links:
            if not href.startswith(self.server.url):
                raise Failure("the page's icon %s is not the page's own" % href)
            with urllib.request.urlopen(href, timeout=10) as answer:
                body = answer.read()
                kind = answer.headers.get("Content-Type")
            if body not in ours:
                raise Failure("the page's icon %s (%s, %d bytes) is none of the program's "
                              "icons in %s" % (href, kind, len(body), self.icons))
        self.ok("the page's title is 'Quorvel', its icons %s are the program's %s" % (
            ", ".join(h[len(self.server.url):] for h in links),
            ", ".join(sorted(ours[b] for b in ours))))

    def check_layout(self, what="at the first visit"):
        """Every control's element at its box of the table, to the CSS
        pixel, relative to the window; every label's and button's caption
        whole, its text inside its box, and the table's."""
        found = self.evaluate((
            "(function (names) { var form = document.getElementById(%s).getBoundingClientRect();"
            " var out = {}; names.forEach(function (n) { var e = document.getElementById(n);"
            " if (!e) { out[n] = null; return; } var r = e.getBoundingClientRect();"
            " var shown = e.cloneNode(true);"
            " @ELEMENTS@(shown, '.visually-hidden').forEach(function (h) { h.remove(); });"
            " out[n] = {box: [r.left - form.left, r.top - form.top, r.width, r.height],"
            " scroll: [e.scrollWidth, e.clientWidth, e.scrollHeight, e.clientHeight],"
            " text: shown.textContent}; }); return out; })(%s)" % (
                json.dumps(FORM), js_names(c.name for c in self.table))
        ).replace("@ELEMENTS@", browsers.ELEMENTS))
        misplaced, clipped, miswritten = [], [], []
        for c in self.table:
            element = found[c.name]
            if element is None:
                misplaced.append("%s has no element" % c.name)
                continue
            left, top, width, height = (v / TWIPS_PER_PIXEL for v in c.box)
            if c.reach > 0:
                width = c.reach / TWIPS_PER_PIXEL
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
            self.report.shot("failure")
            raise Failure("%s, the controls' elements relative to the window %s (left, top, "
                          "width, height in CSS pixels): %s" % (what, FORM, "; ".join(problems)))
        self.ok("%s, the %d controls' elements are at their boxes of the table to the CSS "
                "pixel, and every caption of a label or button is whole and the table's"
                % (what, len(self.table)))

    def set_viewport(self, size):
        """The page's viewport made `size`, (width, height) in CSS pixels,
        the engine's own way, with the mouse still the pointer; None: back
        to the browser window's. Chromium through its DevTools protocol (a
        desktop's screen: mobile false, no touch), Firefox through WebDriver
        BiDi; MiniBrowser's window is resized on the display, its height
        kept."""
        engine = self.args.engine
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

    def layout_edges(self):
        """The layouts at their edge, in a desktop's browser with a mouse:
        at the window's width, the window's layout; a pixel narrower, and
        at 600 CSS px, the layout of one column with nothing cut, nothing
        past the screen or over another control, read in the tab order."""
        width = self.evaluate("innerWidth")
        # Tall enough for the window's layout without a vertical scroll bar.
        height = LAYOUT_EDGE_HEIGHT
        ids = [c.name for c in self.table]
        tab_order = control_table()[1]
        measure = ("(function (e) { var r = e.getBoundingClientRect(), root = "
                   "document.documentElement; return {form: [r.left, r.top, r.width, r.height],"
                   " width: innerWidth, client: root.clientWidth, scroll: root.scrollWidth,"
                   " coarse: matchMedia('(pointer: coarse)').matches}; })"
                   "(document.getElementById(%s))" % json.dumps(FORM))
        for edge in LAYOUT_EDGES:
            self.set_viewport((edge, height))
            seen = {}
            try:
                wait_until("the page %d CSS px wide" % edge, lambda: seen.update(
                    self.evaluate(measure)) or seen["width"] == edge, interval=POLL)
            except Timeout:
                raise Failure("the viewport set to %d CSS px wide, the page is %s wide" % (
                    edge, seen.get("width")))
            what = "at %d CSS px wide with a mouse%s" % (
                edge, " (but the page takes the pointer for coarse)" if seen["coarse"] else "")
            left, _, form_width, form_height = seen["form"]
            window_layout = [form_width, form_height] == list(CLIENT_AREA)
            if edge >= CLIENT_AREA[0]:
                if not window_layout:
                    raise Failure("%s the window %s is %.1f x %.1f CSS px, not the window's "
                                  "layout, %d x %d" % (what, FORM, form_width, form_height,
                                                       *CLIENT_AREA))
                if seen["scroll"] > seen["client"] or left < 0 or \
                        left + form_width > seen["client"]:
                    raise Failure("%s the window %s lies from %.1f to %.1f in a page %d CSS px "
                                  "wide inside its scroll bar, the document %d wide" % (
                                      what, FORM, left, left + form_width, seen["client"],
                                      seen["scroll"]))
                self.check_layout(what)
                continue
            problems, facts = layout_problems(self.browser, edge, ids, tab_order)
            if window_layout:
                problems.insert(0, "the window's layout (%s %d x %d), not the layout of one "
                                   "column" % (FORM, *CLIENT_AREA))
            if problems:
                raise Failure("%s: %s" % (what, "; ".join(problems)))
            self.ok("%s: the layout of one column, the document %d CSS px wide, every control "
                    "inside the page, none over another, read top to bottom in the tab order"
                    % (what, facts["scrollWidth"]))
        self.set_viewport(None)
        try:
            wait_until("the page back to its width", lambda: self.evaluate("innerWidth") == width,
                       interval=POLL)
        except Timeout:
            raise Failure("the viewport set back, the page is %s CSS px wide, not %d as before"
                          % (self.evaluate("innerWidth"), width))


    def check_start(self, view, what):
        """The start texts on the screen by OCR, and in the page."""
        view.expect_start()
        start = {c.name: c.caption for c in self.table if c.kind in ("Field", "Result")}
        self.check_texts(start, "%s, at the start" % what)

    def tab_stops(self, view):
        """Tab and Shift+Tab with real keys: the nine stops in the table's
        order, and on out of the window at either end."""
        order = view.tab_order
        if self.focus() != order[0]:
            raise Failure("the initial focus is on %r, expected %s" % (self.focus(), order[0]))

        def step(key, old, new):
            self.display.key(key)
            try:
                wait_until("%s from %s" % (key, old), lambda: self.focus() != old, timeout=5,
                           interval=POLL)
            except Timeout:
                raise Failure("%s from %s did not move the focus" % (key, old))
            # A key repeated before the focus settled could skip a stop.
            time.sleep(0.02)
            now = self.focus()
            if new is None:
                if now in order:
                    raise Failure("%s from %s put the focus on %s: the page keeps the focus "
                                  "in the window" % (key, old, now))
                return now
            if now != new:
                raise Failure("%s from %s put the focus on %r, expected %s" % (
                    key, old, now, new))
            return now

        for old, new in zip(order, order[1:]):
            step("Tab", old, new)
        forward = step("Tab", order[-1], None)
        # Back into the window with a real click into the last field, and
        # on to the last stop, then back through every one. The focus
        # beyond the window may have scrolled the page: the click goes
        # where the field is now.
        fields = [n for n in order if n.startswith("Text")]
        left, top = self.evaluate("(function (r) { return [r.left, r.top]; })(document."
                                  "getElementById(%s).getBoundingClientRect())" % json.dumps(FORM))
        view.origin = self.to_screen(left, top)
        view.click(fields[-1])
        wait_until("the focus in %s" % fields[-1], lambda: self.focus() == fields[-1],
                   interval=POLL)
        for old, new in zip(order[order.index(fields[-1]):], order[order.index(fields[-1]) + 1:]):
            step("Tab", old, new)
        reversed_order = order[::-1]
        for old, new in zip(reversed_order, reversed_order[1:]):
            step("shift+Tab", old, new)
        backward = step("shift+Tab", order[0], None)
        self.ok("the initial focus on %s; Tab through the %d stops %s, then out of the window "
                "(the focus on %r); Shift+Tab back through them and out before %s (on %r)" % (
                    order[0], len(order), " ".join(order), forward, order[0], backward))

    def calculate(self, view, what):
        """The worked example through the screen (real keys and click, OCR),
        and in the page: the nine texts, the live region, the focus."""
        view.calculate()
        results = dict(self.expected)
        self.check_texts(dict(view.typed, **results), "%s, after Calcola" % what)
        self.live_region_says("Command1", results, "%s, after Calcola" % what)
        self.ok("%s: the page holds the worked example's texts, the live region says each "
                "result's meaning, unit and value, and the focus stays on Calcola" % what)

    def run_cases(self, view):
        """Every case of the shared table through the real fields and
        buttons, compared with the page's exact texts."""
        view.display.key_delay = str(CASE_KEY_DELAY[self.args.engine])
        self.evaluate(COUNT_CLICKS)
        closing_keys = ["Return", "Escape"]
        designs = refusals = resets = 0
        for case in window_cases():
            name = case["name"]
            for field, text in case["inputs"].items():
                view.type_into(field, text, case=name)
            typed = dict(view.texts(), **case["inputs"])
            self.check_texts(typed, "typed with real keys", case=name)
            for button in case.get("first", []):
                self.case_first(view, case, button)
            typed = view.texts()
            clicks = self.evaluate(COUNT_CLICKS)
            view.click(case["press"])
            if "empties" in case:
                self.case_emptied(case, typed, clicks)
                resets += 1
            elif "message" in case:
                self.case_refusal(view, case, typed, closing_keys[refusals % 2])
                refusals += 1
            else:
                self.case_design(view, case, typed, clicks)
                designs += 1
        view.display.key_delay = str(KEY_DELAY)
        self.ok("the %d cases of the shared table, %d designs, %d refusals and %d of Azzera, "
                "typed with real keys and their buttons clicked: every text and message exact"
                % (designs + refusals + resets, designs, refusals, resets))

    def case_first(self, view, case, button):
        """A button the case presses before its own: its design written
        whole, with no dialog. The page runs it within the click."""
        clicks = self.evaluate(COUNT_CLICKS)
        view.click(button)
        wait_until("case %r: the click on %s to reach the page" % (case["name"], button),
                   lambda: self.evaluate(COUNT_CLICKS) > clicks, interval=POLL)
        written = self.evaluate("document.getElementById(%s).dataset.results" % json.dumps(
            button)).split()
        texts = self.texts(written)
        if self.evaluate("document.getElementById(%s).open" % json.dumps(DIALOG)) or \
                not all(texts.values()):
            raise Failure("case %r: %s, pressed first, was to write %s with no dialog: they "
                          "hold %s, and the dialog says %r" % (
                              case["name"], button, " ".join(written), texts, self.evaluate(
                                  "document.getElementById(%s).open && document.getElementById"
                                  "(%s).textContent" % (json.dumps(DIALOG),
                                                        json.dumps(DIALOG_TEXT)))))

    def case_emptied(self, case, typed, clicks):
        """A case of "Azzera": the fields it empties empty, the others as
        they were."""
        name, button = case["name"], case["press"]
        wait_until("case %r: the click on %s to reach the page" % (name, button),
                   lambda: self.evaluate(COUNT_CLICKS) > clicks, interval=POLL)
        unfilled = [n for n in case["keeps"] if not typed[n]]
        if unfilled:
            raise Failure("case %r: before %s, %s held nothing: that %s keeps them shows "
                          "nothing" % (name, button, " ".join(unfilled), button))
        self.check_texts(dict(typed, **{n: "" for n in case["empties"]}),
                         "after a click on %s" % button, case=name)
        if self.evaluate("document.getElementById(%s).open" % json.dumps(DIALOG)):
            raise Failure("case %r: the click on %s opened the dialog" % (name, button))

    def case_design(self, view, case, typed, clicks):
        name, button = case["name"], case["press"]
        wait_until("case %r: the click on %s to reach the page" % (name, button),
                   lambda: self.evaluate(COUNT_CLICKS) > clicks, interval=POLL)
        # The table writes its results with ".".
        results = {n: text.replace(".", SEPARATOR) for n, text in case["results"].items()}
        wanted = dict(typed, **results)
        seen = {}
        try:
            wait_until("case %r: the results" % name,
                       lambda: seen.update(view.texts()) or seen == wanted, interval=POLL)
        except Timeout:
            self.check_texts(wanted, "after a click on %s" % button, case=name)
        if self.evaluate("document.getElementById(%s).open" % json.dumps(DIALOG)):
            raise Failure("case %r: the click on %s opened the dialog, saying %r" % (
                name, button, self.evaluate("document.getElementById(%s).textContent"
                                            % json.dumps(DIALOG_TEXT))))
        self.live_region_says(button, results, "after a click on %s" % button, case=name)

    def case_refusal(self, view, case, typed, key):
        name, button = case["name"], case["press"]
        dialog = Dialog(self, view, button)
        seen = {}
        try:
            wait_until("case %r: the dialog" % name,
                       lambda: seen.update(dialog.state()) or seen["open"], interval=POLL)
        except Timeout:
            raise Failure("case %r: no dialog opened on the click on %s; the texts are %s" % (
                name, button, view.texts()))
        self.check_dialog(seen, case["message"], "after a click on %s" % button, case=name)
        self.check_texts(typed, "with the dialog open", case=name)
        try:
            dialog.before_key()
            self.display.key(key)
            dialog.after_key(key)
        except Failure as e:
            raise Failure("case %r: %s did not close the dialog: %s" % (name, key, e))
        self.check_focus_back(button, "the dialog closed with %s" % key, case=name)
        self.check_texts(typed, "after the dialog closed", case=name)

    def wait_service_worker(self):
        """The page's service worker active and in control of the page."""
        wait_until("the service worker to control the page", lambda: self.evaluate(
            "!!(navigator.serviceWorker && navigator.serviceWorker.controller)"),
            timeout=browsers.LOAD_DEADLINE, interval=0.2)
        self.ok("the service worker controls the page")

    def main(self):
        try:
            self.steps()
        except ConsoleFailure:
            raise
        except Failure as e:
            raise Failure("%s%s" % (e, self.console_on_failure())) from e

    def console_on_failure(self):
        """What the page's console and the browser's own log said, for a
        failure's message."""
        if not self.browser:
            return ""
        errors, log = self.browser.console_report()
        said = "; the console shows %s" % (" | ".join(errors) if errors else "no error")
        return said + ("; the browser's log ends: %s" % " | ".join(log) if log else "")

    def open_window(self, what, load, held=None):
        """Loads the page, `load` its way, and waits until its window is
        ready and drawn, or, when the server `held` holds back the core,
        drawn while the page is loading; the window seen from outside."""
        t0 = time.monotonic()
        try:
            load()
        except Failure as e:
            raise Failure("%s: the page did not load: %s" % (what, e))
        if held:
            self.wait_loading(what, held)
        else:
            self.wait_ready(what)
        origin = self.wait_window(what)
        print("%s: navigation to the %s window: %.2f s" % (
            what, "loading" if held else "ready", time.monotonic() - t0), flush=True)
        return PageWindow(self, origin, self.expected)

    def navigate(self, url):
        """To another address, as a link followed. MiniBrowser, started
        with its first page, goes there through its inspector."""
        if isinstance(self.browser, browsers.WebKit):
            self.browser.command("Page.navigate", url=url)
            self.browser.wait_loaded(url)
            self.browser.command("Console.enable")
        else:
            self.browser.open(url)

    def hold_core(self, server):
        """The server holds back the core's WebAssembly, as the page names
        it, until released."""
        _, wasm = core_files(server.url)
        server.hold([wasm])
        return wasm

    def steps(self):
        started = time.monotonic()
        engine = browsers.ENGINES[self.args.engine]
        if not os.path.isfile(os.path.join(self.site, "index.html")):
            raise Failure("no page %s/index.html" % self.site)
        self.display.start()
        env = dict(self.display.env, **{browsers.MARK: self.mark})
        self.server = Server(self.site)
        print("%s, page %s from %s, language %s" % (
            engine.name, self.server.url, self.site, self.args.language), flush=True)
        self.browser = engine(env, self.scratch, self.args.language)
        self.browser.start()
        # The first visit meets the core held back: the window and its
        # fields work while it loads, and a click on Calcola waits for it.
        wasm = self.hold_core(self.server)
        what = "first visit, %s held back" % wasm
        view = self.open_window(what, lambda: self.browser.open(self.server.url),
                                held=self.server)
        self.report.shot("started")
        self.check_title_and_icon()
        self.check_start(view, what)
        self.check_layout()
        self.tab_stops(view)
        view = self.calculate_before_load(view, what)
        view.refusal("Return", EMPTY_GAIN, {"Text3": ""}, Dialog(self, view, "Command1"))
        view.refusal("Escape", EMPTY_CUTOFF, {"Text2": ""}, Dialog(self, view, "Command1"))
        # Seconds after the two clicks on Calcola: a click run twice would
        # have been spoken again by now, and a refusal speaks in its box.
        said = announcements(self.evaluate("window.quorvelRunWrites"))
        if len(said) != 2:
            raise Failure("after two clicks on Calcola and two refusals the live region %s "
                          "has said %s, expected the two clicks' results" % (LIVE_REGION, said))
        self.no_errors("after the calculation and the refusals")
        self.run_cases(view)
        self.no_errors("after the shared table's cases")
        self.layout_edges()

        self.wait_service_worker()
        self.server.stop()
        self.ok("the server stopped")
        # Opened anew from a link that carries a query: the service worker
        # answers for the page's address whatever its query.
        what = "opened from a link with a query, the server stopped"
        view = self.open_window(what, lambda: self.navigate(self.server.url + LINK_QUERY))
        self.check_start(view, what)
        self.calculate(view, what)

        view.click("Command3")
        line = self.wait_gone_saying("after 'Esci'", "the program was closed", self.closed_line)
        self.ok("'Esci' ended the program; the window is gone and the page says %r" % line)
        self.no_errors("at the end")
        self.stop_on_trap()
        self.quit_while_loading()
        print("page run: %d checks passed in %.1f s" % (self.report.checks,
                                                        time.monotonic() - started))

    def closed_line(self):
        """The page's line once the program is closed, if it is."""
        line = self.status_line()
        return line if CLOSED_WORD in line.lower() and self.state() == "closed" else None

    def calculate_before_load(self, view, what):
        """The worked example typed with real keys while the core is held
        back, and a real click on Calcola: nothing happens yet; the core
        released, the click runs: the results, by OCR and exact, written
        once and spoken once, the focus still on Calcola. Then a second
        click with the same values: spoken again, as a new announcement.
        Gives the window as drawn once the page is ready."""
        self.evaluate(WATCH_WRITES % js_names([LIVE_REGION] + list(RESULTS)))
        self.evaluate(COUNT_CLICKS)
        for name, text in INPUTS.items():
            view.type_into(name, text)
        typed = dict(START_TEXTS, **INPUTS)
        view.expect_boxes("%s: the worked example typed with real keys" % what, typed)
        clicks = self.evaluate(COUNT_CLICKS)
        view.click("Command1")
        wait_until("%s: the click on Calcola to reach the page" % what,
                   lambda: self.evaluate(COUNT_CLICKS) > clicks, interval=POLL)
        early = self.texts(list(RESULTS))
        if self.state() != "loading" or any(early.values()):
            raise Failure("%s: the page is %r after a click on Calcola, its results %s: the "
                          "core was to be still loading, the results to wait for it" % (
                              what, self.state(), early))
        self.ok("%s: a real click on Calcola while the page is loading leaves the results "
                "empty" % what)
        self.server.release()
        self.wait_ready("%s, then released" % what)
        seen = {}
        try:
            wait_until("the click made while loading to run", lambda: seen.update(
                self.texts(list(RESULTS))) or seen == self.expected, interval=POLL)
        except Timeout:
            raise Failure("%s, then released: the page is ready, and the results of the click "
                          "on Calcola made while it loaded are %s, expected %s" % (
                              what, seen, self.expected))
        # The status line has gone from under the window, which moved.
        view = PageWindow(self, self.wait_window("%s, then released" % what), self.expected)
        view.typed = typed
        self.report.shot("calculated")
        view.expect_boxes("%s, then released: the click's results, C1, C2 and RB read by OCR"
                          % what, self.expected)
        self.check_texts(dict(typed, **self.expected), "%s, then released" % what)
        self.live_region_says("Command1", self.expected, "%s, then released" % what)
        writes = self.evaluate("window.quorvelRunWrites")
        said = announcements(writes)
        results = {n: [t for m, t in writes[len(RESULTS) + 1:] if m == n] for n in RESULTS}
        if len(said) != 1 or any(v != [self.expected[n]] for n, v in results.items()):
            raise Failure("%s, then released: the one click on Calcola was to be spoken once "
                          "and write each result once; the live region said %s, the results "
                          "were written %s" % (what, said, results))
        self.ok("%s, then released: the click made before the core loaded ran once: its "
                "results written once, spoken once, the focus on Calcola" % what)

        clicks = self.evaluate(COUNT_CLICKS)
        view.click("Command1")
        wait_until("the second click on Calcola to reach the page",
                   lambda: self.evaluate(COUNT_CLICKS) > clicks, interval=POLL)
        seen = []
        try:
            wait_until("the second Calcola to be spoken", lambda: seen.append(announcements(
                self.evaluate("window.quorvelRunWrites"))) or len(seen[-1]) > 1, timeout=5)
        except Timeout:
            raise Failure("a second click on Calcola with the same values was not spoken "
                          "anew: the live region %s said %s, and was never emptied and given "
                          "the results again; what was written there: %s" % (
                              LIVE_REGION, seen[-1], [t for n, t in self.evaluate(
                                  "window.quorvelRunWrites") if n == LIVE_REGION]))
        if len(seen[-1]) != 2 or seen[-1][1] != seen[-1][0]:
            raise Failure("after a second click on Calcola with the same values the live "
                          "region said %s: the same results twice were expected" % seen[-1])
        self.check_texts(dict(typed, **self.expected), "after a second click on Calcola")
        self.live_region_says("Command1", self.expected, "after a second click on Calcola")
        self.ok("a second click on Calcola with the same values is spoken anew, the live "
                "region emptied and given the results again; the focus stays on Calcola")
        return view

    def quit_while_loading(self):
        """'Esci' clicked while the core is held back: the page says that
        the program was closed; once the core has come and loaded, it still
        does, with no window and no error. On a server of its own, a new
        origin, whose files no service worker keeps yet: the core comes from
        it. The trap's script, set for every load since, tells when the core
        has loaded."""
        server = Server(self.site)
        self.servers.append(server)
        wasm = self.hold_core(server)
        what = "opened at %s, %s held back" % (server.url, wasm)
        view = self.open_window(what, lambda: self.navigate(server.url), held=server)
        view.click("Command3")
        line = self.wait_gone_saying("%s, after 'Esci'" % what, "the program was closed",
                                     self.closed_line)
        self.ok("%s: 'Esci' ended the program; the window is gone and the page says %r" % (
            what, line))
        server.release()
        try:
            wait_until("the core to load after its release", lambda: self.evaluate(
                "window.quorvelRunCore === true && %s" % FACES_IN), timeout=browsers.LOAD_DEADLINE)
        except Timeout:
            raise Failure("%s, after 'Esci': the core, released, never loaded (the page asked "
                          "for %s); the page is %r" % (what, server.waiting, self.state()))
        after = self.evaluate(
            "(function (form, status) { return {form: form.hidden, status: !status.hidden &&"
            " status.getClientRects().length > 0}; })(document.getElementById(%s),"
            " document.getElementById(%s).parentNode)" % (json.dumps(FORM),
                                                         json.dumps(STATUS_LINE)))
        line = self.closed_line()
        red = red_box(self.display.screenshot())
        if not line or not after["form"] or not after["status"] or red:
            raise Failure("%s, after 'Esci' and then the core's load: the page is %r, its line "
                          "%s says %r, the window's hidden is %s, the red on the screen %s: "
                          "the page was to stay closed, saying so" % (
                              what, self.state(), "shown" if after["status"] else "hidden",
                              self.status_line(), after["form"], red))
        self.ok("%s: 'Esci' before the core loaded; once it has, the page is still closed, "
                "saying %r" % (what, line))
        self.no_errors("after 'Esci' while the core loaded")

    def stop_on_trap(self):
        """A trap in the core, thrown by its design action as the engines
        throw one, reaches the page's own handling of a call into the core:
        the page takes the window away and says why. The trap is set by a
        script the driver gives the page before its own, on the next load."""
        self.browser.preload(TRAP_SCRIPT)
        view = self.open_window("reloaded to meet a trap", self.browser.reload)
        if not self.evaluate("window.quorvelRunTrap === true"):
            raise Failure("reloaded to meet a trap, the page's core was not made by a "
                          "factory %s with an export %s" % (CORE_FACTORY, DESIGN_ACTION))
        self.no_errors("reloaded to meet a trap, before it")
        view.click("Command1")

        def stopped():
            line = self.status_line()
            return line if STOPPED_WORDS in line and TRAP in line and \
                self.state() == "stopped" else None
        line = self.wait_gone_saying("after a trap in the core",
                                     "the program stopped on an error", stopped)
        self.ok("a trap in the core, on a real click on Calcola, took the window away; the "
                "page says %r" % line)
        self.no_errors("after the trap")

    def stop(self):
        browsers.end_run(self.mark, self.scratch, [self.browser], [self.server] + self.servers,
                         [self.display])


def parse():
    parser = argparse.ArgumentParser(description="Quorvel's web page in a real browser.")
    parser.add_argument("engine", choices=sorted(browsers.ENGINES), metavar="ENGINE")
    parser.add_argument("site", metavar="SITE", help="the folder of the release's files")
    parser.add_argument("icons", metavar="ICONS", help="the folder of the program's PNG icons")
    parser.add_argument("--language", default=LANGUAGE, help="the browser's language")
    parser.add_argument("--expect", action="append", default=[], metavar="NAME=TEXT",
                        help="expect TEXT in the result field NAME instead")
    parser.add_argument("--shots", metavar="DIR", help="keep a screenshot of each step in DIR")
    return parser.parse_args()


def main():
    # tesseract's OpenMP threads spin while they wait for one another: on a
    # busy machine one reading of a few fields then takes seconds, not a
    # tenth of one. One thread reads as well.
    os.environ.setdefault("OMP_THREAD_LIMIT", "1")
    return run_to_end(Run(parse()), "page run")


if __name__ == "__main__":
    sys.exit(main())
