#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""The web page's start against a floor: the time from the navigation's
start to a working Calcola, in Debian's headless Chromium, against the time
to the first paint of the same page with no script at all.

- The page is working once its core has loaded and its buttons work: the
  page then sets data-quorvel="ready" on its root element. The time is the
  page's own clock, performance.now() (zero at the navigation's start), read
  by a MutationObserver on that attribute, set before the page's own scripts
  run (CDP Page.addScriptToEvaluateOnNewDocument). With --working first-draw
  the moment is instead the first WebGL draw call, through which a program
  drawn in a canvas (Qt for the web) draws its window: how a page of that
  kind is measured the same way, in the same browser.
- The floor is the page's own site, copied, with every <script> element
  taken out of its index.html: the same HTML, styles, faces and pictures,
  nothing run. Its time is the first paint (the 'first-paint' entry of the
  Paint Timing API, else 'first-contentful-paint'). The floor is made from
  SITE, or from --floor-of another site, so that another page can be
  measured against the same floor.

Each run has a new profile and a new server on a free port of 127.0.0.1
(so a new origin: no cache and no service worker of an earlier run); the
browser is settled on a small page of its own first (see launch()). The
page and the floor take turns; one run of each first is not counted (the
machine's own caches warm). Prints each page's times, the page's first
paints, the medians and the ratio of the page's median to the floor's.

Usage: web_launch.py [--runs N] [--working ready|first-draw] [--floor-of SITE2] SITE
Exit status 0, or 1 when a page never got there within its deadline or
stopped on an error, 2 on a wrong argument.
"""

import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.realpath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests"))
from harness import browsers  # noqa: E402
from harness.process import Failure, wait_until  # noqa: E402
from harness.serving import HoldingServer as Server  # noqa: E402

# Set in every new document before its own scripts: the moments the page
# turned ready and first drew with WebGL, its last state, and its paints.
# The observer watches the document only until its root element comes, then
# that element's one attribute, so that the page pays next to nothing for it.
PROBE = """(function () {
  var ready = null, firstDraw = null, state = null;
  function look() {
    var root = document.documentElement;
    state = root ? root.getAttribute("data-quorvel") : null;
    if (state === "ready" && ready === null) ready = performance.now();
  }
  function watchRoot() {
    look();
    new MutationObserver(look).observe(document.documentElement,
                                       { attributes: true, attributeFilter: ["data-quorvel"] });
  }
  if (document.documentElement) {
    watchRoot();
  } else {
    var untilRoot = new MutationObserver(function () {
      if (!document.documentElement) return;
      untilRoot.disconnect();
      watchRoot();
    });
    untilRoot.observe(document, { childList: true });
  }
  function watchDraws(proto) {
    if (!proto) return;
    ["drawArrays", "drawElements"].forEach(function (name) {
      var draw = proto[name];
      proto[name] = function () {
        if (firstDraw === null) firstDraw = performance.now();
        return draw.apply(this, arguments);
      };
    });
  }
  watchDraws(window.WebGLRenderingContext && WebGLRenderingContext.prototype);
  watchDraws(window.WebGL2RenderingContext && WebGL2RenderingContext.prototype);
  Object.defineProperty(window, "quorvelBench", { get: function () {
    var paints = {};
    performance.getEntriesByType("paint").forEach(function (entry) {
      paints[entry.name] = entry.startTime;
    });
    return { ready: ready, firstDraw: firstDraw, state: state,
             firstPaint: paints["first-paint"] !== undefined ? paints["first-paint"]
                         : paints["first-contentful-paint"] };
  } });
})();"""

WARM_PAGE = "data:text/html,<p>Quorvel</p>"
SETTLE = 1.0  # seconds

# The page's states that mean it will never be ready.
DEAD_STATES = ("stopped", "unsupported", "failed", "closed")


class HeadlessChromium(browsers.Chromium):
    # Headless Chromium has WebGL of its own, for a page drawn in a canvas,
    # without browsers.py's WebGL switches (which slow every paint, the
    # floor's too, to about three times as long): one browser for all.
    headless = True


def make_floor(site, folder):
    """A copy of `site` whose index.html has no <script> element; the
    folder it is in."""
    shutil.copytree(site, folder)
    index = os.path.join(folder, "index.html")
    with open(index, encoding="utf-8") as f:
        html = f.read()
    bare = re.sub(r"<script\b[^>]*>.*?</script\s*>", "", html, flags=re.S | re.I)
    if re.search(r"<script\b", bare, re.I):
        raise Failure("%s: a <script> element is left after taking them out" % index)
    with open(index, "w", encoding="utf-8") as f:
        f.write(bare)
    return folder


def launch(site, name, scratch, number, working):
    """One run of the page in folder `site` (called `name` in a failure) in
    a new browser: (the milliseconds from the navigation's start to its
    moment, those to its first paint). The moment is `working` ("ready",
    "first-draw") or, for None, the first paint."""
    server = Server(site)
    mark = os.path.join(scratch, "run-%d" % number)
    os.makedirs(mark)
    browser = HeadlessChromium(dict(os.environ, **{browsers.MARK: mark}), mark, "it-IT")
    key = {"ready": "ready", "first-draw": "firstDraw", None: "firstPaint"}[working]

    def reached():
        marks = browser.evaluate("window.quorvelBench")
        if not marks:
            raise Failure("%s: the probe is not in the page" % name)
        if working == "ready" and marks["state"] in DEAD_STATES:
            raise Failure("%s: its state became %r, never ready" % (name, marks["state"]))
        return marks if marks.get(key) is not None and marks.get("firstPaint") is not None else None

    try:
        browser.start()
        browser.preload(PROBE)
        # The browser settled first, as a browser in use is: a small page
        # painted (its renderer and GPU processes up) and a second to spare.
        # Straight after its start the first page's times carry the
        # browser's own start, a few hundred milliseconds that vary widely.
        browser.open(WARM_PAGE)
        wait_until("the first paint of a small page before",
                   lambda: (browser.evaluate("window.quorvelBench") or {}).get("firstPaint"),
                   timeout=browsers.LOAD_DEADLINE, interval=0.05)
        time.sleep(SETTLE)
        browser.open(server.url)
        marks = wait_until("%s of %s" % (key, name), reached,
                           timeout=browsers.LOAD_DEADLINE, interval=0.05)
        return marks[key], marks["firstPaint"]
    finally:
        browser.stop()
        server.stop()
        browsers.end_marked(mark)


def chromium_version():
    try:
        return subprocess.run(["/usr/bin/chromium", "--version"], capture_output=True,
                              text=True, timeout=30).stdout.strip()
    except (OSError, subprocess.SubprocessError):
        return "chromium (version unknown)"


def times_line(label, times):
    return "%-38s %s" % (label + ":", " ".join("%.0f" % t for t in times))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("site")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--working", choices=("ready", "first-draw"), default="ready")
    parser.add_argument("--floor-of", dest="floor_of")
    options = parser.parse_args()
    if options.runs < 1:
        parser.error("--runs must be at least 1")

    scratch = tempfile.mkdtemp(prefix="quorvel-web-launch-")
    moment = {"ready": "ready", "first-draw": "first WebGL draw"}[options.working]
    print("%s, headless, a new profile each run; load average at the start %.2f %.2f %.2f" % (
        (chromium_version(),) + os.getloadavg()))
    try:
        # Both served from copies, so that a build meanwhile changes neither.
        site = shutil.copytree(options.site, os.path.join(scratch, "site"))
        floor = make_floor(options.floor_of or options.site, os.path.join(scratch, "floor"))
        work, paint, bare = [], [], []
        # One run of each first, not counted.
        for number in range(options.runs + 1):
            ms, first_paint = launch(site, options.site, scratch, 2 * number, options.working)
            floor_ms, _ = launch(floor, "the floor of %s" % (options.floor_of or options.site),
                                 scratch, 2 * number + 1, None)
            if number:
                work.append(ms)
                paint.append(first_paint)
                bare.append(floor_ms)
    except Failure as failure:
        print("web_launch.py: %s" % failure, file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    page, page_paint, floor_median = (statistics.median(t) for t in (work, paint, bare))
    print(times_line("page, navigation to %s" % moment, work))
    print(times_line("page, navigation to first paint", paint))
    print(times_line("floor, navigation to first paint", bare))
    print("median: page %s %.0f ms (first paint %.0f ms), floor %.0f ms, ratio %.2f"
          " (%d runs each)" % (moment, page, page_paint, floor_median, page / floor_median,
                               options.runs))
    print("load average at the end %.2f %.2f %.2f" % os.getloadavg())
    return 0


if __name__ == "__main__":
    sys.exit(main())
