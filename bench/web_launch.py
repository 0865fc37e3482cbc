#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""The web page's launch against the bare Qt window's, built the same way:
the time from the navigation's start to the window's first draw (the first
WebGL draw call, through which Qt for the web draws every window), in
Debian's headless Chromium, each run with a new profile, the two pages
taking turns, from a server on 127.0.0.1. Prints each page's times, their
medians and the ratio.

Usage: web_launch.py SITE FLOOR_SITE [RUNS]
"""

import os
import statistics
import sys
import tempfile
import shutil

HERE = os.path.dirname(os.path.realpath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "outside"))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "web"))
import browsers  # noqa: E402
from outside import wait_until  # noqa: E402
from page_run import Server  # noqa: E402

# Set before the page's own scripts run: the time of the first draw call.
FIRST_DRAW = """(function () {
  var first = null;
  function watch(proto) {
    if (!proto) return;
    ["drawArrays", "drawElements"].forEach(function (name) {
      var draw = proto[name];
      proto[name] = function () {
        if (first === null) first = performance.now();
        return draw.apply(this, arguments);
      };
    });
  }
  watch(window.WebGLRenderingContext && WebGLRenderingContext.prototype);
  watch(window.WebGL2RenderingContext && WebGL2RenderingContext.prototype);
  Object.defineProperty(window, "quorvelFirstDraw", { get: function () { return first; } });
})();"""


class HeadlessChromium(browsers.Chromium):
    headless = True


def launch(site, scratch, number):
    """Milliseconds from the navigation's start to the first draw."""
    server = Server(site)
    mark = os.path.join(scratch, "run-%d" % number)
    os.makedirs(mark)
    browser = HeadlessChromium(dict(os.environ, **{browsers.MARK: mark}), mark, "it-IT")
    try:
        browser.start()
        browser.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument",
                                       {"source": FIRST_DRAW})
        browser.open(server.url)
        return wait_until("the first draw of %s" % site,
                          lambda: browser.evaluate("window.quorvelFirstDraw"),
                          timeout=browsers.LOAD_DEADLINE, interval=0.05)
    finally:
        browser.stop()
        server.stop()
        browsers.end_marked(mark)


def main():
    site, floor = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 7
    scratch = tempfile.mkdtemp(prefix="quorvel-web-launch-")
    times = {site: [], floor: []}
    try:
        # One run of each first, not counted: the machine's own caches warm.
        for number in range(runs + 1):
            for page in (site, floor):
                ms = launch(page, scratch, 2 * number + (page == floor))
                if number:
                    times[page].append(ms)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    program, bare = statistics.median(times[site]), statistics.median(times[floor])
    for name, page in (("page", site), ("bare window", floor)):
        print("navigation to the first draw, %s: %s ms" % (
            name, " ".join("%.0f" % t for t in times[page])))
    print("median: page %.0f ms, bare window %.0f ms, ratio %.2f (%d runs each)"
          % (program, bare, program / bare, runs))


if __name__ == "__main__":
    main()
