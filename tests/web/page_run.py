#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""The web page in a real browser, headed on Xvfb with openbox, served from
127.0.0.1 on a free port, and driven and read from outside the browser as
a person would (the same outside view as the Windows program's run):

- the page's title is "Quorvel" and its icon is the program's own;
- the window is drawn at 629 x 458 CSS pixels inside the page, dark red to
  its right and bottom edges;
- the initial focus is on "R suggerita" and Tab moves through the nine stops
  of the desktop's cycle, Shift+Tab back;
- the worked example is typed with real keys (XTest) and "Calcola" clicked
  with a real click; C1, C2 and RB are read by OCR, with the decimal comma
  of the browser's language, it-IT;
- two refusals show the message and one OK, and Enter closes one, Esc the
  other; no field or result changes;
- once the page's service worker is active the server is stopped, and a
  reload still opens the window, which still calculates;
- "Esci" ends the program: the window goes, and the page says so;
- the console shows no error at any point before the next;
- after a reload, a trap in the program's code takes the window away, and
  the page says why;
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
import http.server
import json
import os
import shutil
import socketserver
import sys
import tempfile
import threading
import time
import urllib.request

HERE = os.path.dirname(os.path.realpath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "outside"))
from outside import (CLIENT_AREA, EMPTY_CUTOFF, EMPTY_GAIN, MESSAGE_ENLARGEMENTS,  # noqa: E402
                     RESULTS, WINDOW_RED, Display, Failure, Report,
                     Timeout, Window, ocr, run_to_end, wait_until)
import browsers  # noqa: E402

SCREEN = (1280, 1024)
LANGUAGE = "it-IT"
# The line the page shows once the program has ended says that it was
# closed ("chiuso").
CLOSED_WORD = "chius"
# The line it shows once the program has stopped on an error ("si è fermato
# per un errore").
STOPPED_WORDS = "fermato per un errore"
# A trap as the engines word one, the most common of them.
TRAP = "Out of bounds memory access"


# -- the server --------------------------------------------------------------------

class Handler(http.server.SimpleHTTPRequestHandler):
    """The release's files, with the types a browser insists on, and never
    from the browser's own cache: offline, only the service worker's cache
    can serve them."""

    extensions_map = dict(http.server.SimpleHTTPRequestHandler.extensions_map, **{
        ".wasm": "application/wasm", ".js": "text/javascript",
        ".webmanifest": "application/manifest+json", ".json": "application/json"})

    def end_headers(self):
        self.send_header("Cache-Control", "no-store")
        super().end_headers()

    def log_message(self, format, *args):
        self.server.requests.append(self.requestline)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True

    def __init__(self, site):
        self.requests = []
        super().__init__(("127.0.0.1", 0), functools.partial(Handler, directory=site))
        self.thread = threading.Thread(target=self.serve_forever, daemon=True)
        self.thread.start()

    @property
    def url(self):
        return "http://127.0.0.1:%d/" % self.server_address[1]

    def stop(self):
        """No more answers, and the port closed: as a server gone."""
        if self.thread:
            self.shutdown()
            self.server_close()
            self.thread.join(timeout=5)
            self.thread = None


# -- the page, seen from outside -------------------------------------------------

def red_box(image, least=40):
    """The bounding box of the window's red on the screen, (x, y, width,
    height), or None: of the rows with at least `least` pixels of it, so
    that a small icon of the same red (the page's own, in a tab) is not
    taken for part of the window; most rows of the box must be such rows,
    so that a frame of that red (the page's own, round its messages) is
    not taken for the window."""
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


class MessageBox:
    """The message box as Qt draws it inside the page's window: the part of
    the window that changes on the click, outside the focusable controls
    (whose focus frames change too), read by OCR: the title, the message's
    lines and the buttons' row."""

    def __init__(self, view):
        self.view = view
        self.before = None
        self.box = None

    def arm(self):
        self.before = self.view.picture()

    def region(self):
        now = self.view.picture()
        skip = [self.view.boxes[n] for n in self.view.tab_order]
        xs, ys = [], []
        w, h = now.width, now.height
        for y in range(0, h, 2):
            a = self.before.rgb[3 * y * w:3 * (y + 1) * w]
            b = now.rgb[3 * y * w:3 * (y + 1) * w]
            if a == b:
                continue
            for x in range(0, w, 2):
                if a[3 * x:3 * x + 3] != b[3 * x:3 * x + 3] and not any(
                        l <= x < l + bw and t <= y < t + bh for l, t, bw, bh in skip):
                    xs.append(x)
                    ys.append(y)
        if not xs or max(xs) - min(xs) < 150 or max(ys) - min(ys) < 50:
            return None
        return min(xs), min(ys), max(xs) - min(xs) + 2, max(ys) - min(ys) + 2

    def wait_shown(self):
        seen = []

        def settled():
            box = self.region()
            seen.append(box)
            return box if box and len(seen) > 1 and seen[-2] == box else None
        try:
            self.box = wait_until("the message box over the window", settled, interval=0.15)
        except Timeout:
            self.view.report.shot("failure")
            raise Failure("no message box came over the window: what differs from before "
                          "the click, outside the controls, is %s" % (seen[-3:],))

    def describe(self):
        return "the message box (%d x %d) over the window" % self.box[2:]

    def gone(self):
        return self.region() is None

    def read(self):
        """Below the title bar, on the box's face: bands of rows with ink,
        the last of them the buttons' row, the ones above it the message.
        Each button is a run of pixels across that row's middle that differ
        from the face."""
        x, y, w, h = self.box
        image = self.view.picture().crop(x, y, w, h)
        face = image.pixel(6, h - 6)
        title_end = next((r for r in range(h) if image.pixel(6, r) == face), h)
        bands, start = [], None
        for r in range(title_end, h - 3):
            ink = any(image.pixel(px, r) != face for px in range(6, w - 6))
            if ink and start is None:
                start = r
            elif not ink and start is not None:
                bands.append((start, r))
                start = None
        if len(bands) < 2:
            return {"message": [], "buttons": []}
        top, bottom = bands[-1]
        message = image.crop(6, title_end, w - 12, top - title_end)
        readings = [" ".join(t.split()) for t in
                    ocr([(message, f) for f in MESSAGE_ENLARGEMENTS], self.view.scratch, psm=6)]
        middle = (top + bottom) // 2
        runs, begin = [], None
        for px in range(6, w - 5):
            differs = px < w - 6 and image.pixel(px, middle) != face
            if differs and begin is None:
                begin = px
            elif not differs and begin is not None:
                if px - begin > 10:
                    runs.append((begin, px - begin))
                begin = None
        buttons = []
        for left, width in runs:
            inside = image.crop(left + 3, top + 3, width - 6, bottom - top - 6)
            texts = ocr([(inside, f) for f in (4, 3, 5)], self.view.scratch, psm=7)
            buttons.append(collections.Counter(texts).most_common(1)[0][0])
        return {"message": readings, "buttons": buttons}


# -- the run -------------------------------------------------------------------------

class Run:
    def __init__(self, args):
        self.args = args
        self.site = os.path.realpath(args.site)
        self.icons = os.path.realpath(args.icons)
        self.scratch = tempfile.mkdtemp(prefix="quorvel-page-run-")
        os.chmod(self.scratch, 0o700)
        # Keys at a brisk typist's pace: WebKitGTK on a busy machine can
        # lose a key repeated within a few tens of milliseconds.
        self.display = Display(self.scratch, size=SCREEN, key_delay=80)
        self.report = Report(self.display, args.shots)
        self.server = None
        self.browser = None
        self.expected = dict(RESULTS)
        for item in args.expect:
            name, _, text = item.partition("=")
            if name not in RESULTS:
                raise SystemExit("--expect: %s is not one of %s" % (name, ", ".join(RESULTS)))
            self.expected[name] = text
        self.mark = self.scratch

    def ok(self, text):
        self.report.ok(text)

    def no_errors(self, when):
        errors = self.browser.errors()
        if errors:
            raise Failure("%s, the console shows: %s" % (when, " | ".join(errors)))
        self.ok("%s, no error or warning in the console" % when)

    def wait_window(self, what):
        """The window drawn in the page: its client area's corner on the
        screen, where the page's element for it has the window's size. (The
        element's own background is the window's red too: the start texts,
        read next, show that the program drew it.)"""
        measure = ("(function(e){var r=e&&e.getBoundingClientRect();"
                   "return r&&[r.width,r.height,window.devicePixelRatio]})"
                   "(document.getElementById('quorvel'))")
        seen = {}

        def drawn():
            seen["element"] = self.browser.evaluate(measure)
            seen["red"] = red_box(self.display.screenshot())
            return (seen["red"] if seen["element"] == [CLIENT_AREA[0], CLIENT_AREA[1], 1]
                    and seen["red"] and seen["red"][2:] == CLIENT_AREA else None)
        try:
            box = wait_until("%s: the window drawn in the page" % what, drawn,
                             timeout=browsers.LOAD_DEADLINE, interval=0.2)
        except Timeout:
            self.report.shot("failure")
            raise Failure("%s: no window of %d x %d drawn in the page: the element 'quorvel' "
                          "is %s (width, height, device pixel ratio), the red on the screen %s;"
                          " the page says %r" % (what, *CLIENT_AREA, seen.get("element"),
                                                  seen.get("red"), self.page_text()))
        x, y, w, h = box
        # The program's start has settled once its window stays the same a
        # while: keys typed before that may be lost in WebKit.
        shots = []

        def settled():
            shots.append(self.display.screenshot(x, y, w, h).rgb)
            time.sleep(0.25)
            return len(shots) > 2 and shots[-1] == shots[-2] == shots[-3]
        wait_until("%s: the window to settle" % what, settled)
        image = self.display.screenshot(x, y, w, h)
        off = [(px, py) for px, py in
               [(w - 1 - d, py) for d in range(4) for py in range(0, h, 7)]
               + [(px, h - 1 - d) for d in range(4) for px in range(0, w, 7)]
               if image.pixel(px, py) != WINDOW_RED]
        if off:
            raise Failure("%s: the window's right and bottom margins are not all red: %s at %s"
                          % (what, image.pixel(*off[0]), off[0]))
        self.ok("%s: the window is drawn at %d x %d at %d,%d on the screen, in the element "
                "'quorvel' of %d x %d CSS pixels" % (what, w, h, x, y, *CLIENT_AREA))
        return x, y

    def page_text(self):
        try:
            return (self.browser.evaluate("document.body ? document.body.innerText : ''")
                    or "")[-300:]
        except Exception as e:  # the page's text only explains a failure
            return "(unreadable: %s)" % e

    def check_title_and_icon(self):
        title = self.browser.evaluate("document.title")
        if title != "Quorvel":
            raise Failure("the page's title is %r, expected 'Quorvel'" % title)
        links = self.browser.evaluate(
            "Array.from(document.querySelectorAll('link[rel~=icon]')).map(l => l.href)")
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

    def wait_service_worker(self):
        """The page's service worker active and in control of the page."""
        wait_until("the service worker to control the page", lambda: self.browser.evaluate(
            "!!(navigator.serviceWorker && navigator.serviceWorker.controller)"),
            timeout=browsers.LOAD_DEADLINE, interval=0.2)
        self.ok("the service worker controls the page")

    def focus_page(self, origin):
        # A click on the window's red, where no control is, gives the page's
        # canvas the keyboard without moving Qt's focus.
        self.display.click(origin[0] + 615, origin[1] + 8)

    def main(self):
        try:
            self.steps()
        except Failure as e:
            raise Failure("%s%s" % (e, self.console_on_failure())) from e

    def console_on_failure(self):
        """What the page's console and the browser's own log said, for a
        failure's message: a program that stopped on an error draws no
        more, which from outside looks like a window drawn only in part."""
        if not self.browser:
            return ""
        try:
            errors = self.browser.errors()
        except Exception as e:  # the console only explains a failure
            errors = ["(unreadable: %s)" % e]
        said = "; the console shows %s" % (" | ".join(errors) if errors else "no error")
        log = [line for line in self.browser.log_tail().splitlines() if line.strip()][-8:]
        return said + ("; the browser's log ends: %s" % " | ".join(log) if log else "")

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
        t0 = time.monotonic()
        self.browser.open(self.server.url)
        origin = self.wait_window("first visit")
        print("navigation to the window: %.2f s" % (time.monotonic() - t0), flush=True)
        self.report.shot("started")
        self.check_title_and_icon()
        view = Window(self.display, self.report, self.scratch, origin, self.expected)
        view.expect_start()
        self.focus_page(origin)
        view.tab_cycle()
        view.calculate()
        view.refusal("Return", EMPTY_GAIN, {"Text3": ""}, MessageBox(view))
        view.refusal("Escape", EMPTY_CUTOFF, {"Text2": ""}, MessageBox(view))
        self.no_errors("after the calculation and the refusals")

        self.wait_service_worker()
        self.server.stop()
        self.ok("the server stopped")
        try:
            self.browser.reload()
        except Failure as e:
            raise Failure("reloaded with the server stopped, the page did not load: %s" % e)
        origin = self.wait_window("reloaded with the server stopped")
        view = Window(self.display, self.report, self.scratch, origin, self.expected)
        view.expect_start()
        self.focus_page(origin)
        view.calculate()

        view.click("Command3")

        def closed():
            lines = [line for line in self.page_text().splitlines()
                     if CLOSED_WORD in line.lower()]
            return lines[0] if lines else None
        line = self.wait_gone_saying("after 'Esci'", "the program was closed", closed)
        self.ok("'Esci' ended the program; the window is gone and the page says %r"
                % " ".join(line.split()))
        self.no_errors("at the end")
        self.stop_on_trap()
        print("page run: %d checks passed in %.1f s" % (self.report.checks,
                                                        time.monotonic() - started))

    def stop_on_trap(self):
        """A trap in the program's code reaches the page as an uncaught
        WebAssembly.RuntimeError, thrown out of one of the program's
        callbacks, and the runtime goes on with a window it can no longer
        be trusted with: the page takes the window away and says why. The
        trap is thrown from a script loaded as the program's own is, from a
        blob of the page (a script of the driver's own would reach the page
        as a muted "Script error." in Chromium)."""
        self.browser.reload()
        self.wait_window("reloaded to meet a trap")
        trap = "setTimeout(function () { throw new WebAssembly.RuntimeError(%s); }, 0);" % (
            json.dumps(TRAP))
        self.browser.script(
            "(function () { var s = document.createElement('script');"
            " s.src = URL.createObjectURL(new Blob([%s], {type: 'text/javascript'}));"
            " document.head.appendChild(s); return 0; })()" % json.dumps(trap))

        def stopped():
            line = self.browser.evaluate("document.getElementById('messaggio').textContent")
            return line if line and STOPPED_WORDS in line and TRAP in line else None
        line = self.wait_gone_saying("after a trap in the program",
                                     "the program stopped on an error", stopped)
        self.ok("a trap in the program took the window away; the page says %r" % line)

    def wait_gone_saying(self, when, what, said):
        """The line of the page that said() finds, once the window is gone
        from the screen too; `when` and `what` name them for a failure."""
        def gone():
            line = said()
            return line if line and red_box(self.display.screenshot()) is None else None
        try:
            return wait_until("the page to say that %s" % what, gone)
        except Timeout:
            self.report.shot("failure")
            raise Failure("%s the page says %r, and the red on the screen is %s" % (
                when, self.page_text(), red_box(self.display.screenshot())))

    def stop(self):
        if self.browser:
            self.browser.stop()
        if self.server:
            self.server.stop()
        left = browsers.end_marked(self.mark)
        self.display.stop()
        shutil.rmtree(self.scratch, ignore_errors=True)
        if left:
            raise Failure("processes of the browser were left and had to be ended: %s" % left)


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
    return run_to_end(Run(parse()), "page run")


if __name__ == "__main__":
    sys.exit(main())
