# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""The page on a phone's or a tablet's screen, and on a narrow one:

- Chromium (harness/browsers.py's, headless) made a phone or a tablet
  through its DevTools protocol: emulate() sets the screen's size and
  orientation, DEVICE_PIXEL_RATIO device pixels to the CSS pixel, touch,
  and a phone's user agent and platform (AGENTS); tap() is a finger's tap,
  as touch events, at the middle of an element; insert_text() sends text
  as an on-screen keyboard sends it;
- full_screen(): WebKitGTK's MiniBrowser full screen on its display, F11
  pressed as a person presses it, for a page as wide as a phone's screen;
- wait_ready(): the page's core loaded, its document's data-quorvel
  "ready".
"""

import json

from harness.browsers import LOAD_DEADLINE
from harness.process import Failure, Timeout, wait_until

# A phone's user agent and navigator.platform.
AGENTS = {
    "Android": ("Mozilla/5.0 (Linux; Android 14; K) AppleWebKit/537.36 (KHTML, like Gecko) "
                "Chrome/120.0.0.0 Mobile Safari/537.36", "Linux armv8l"),
    "iPhone": ("Mozilla/5.0 (iPhone; CPU iPhone OS 17_5 like Mac OS X) AppleWebKit/605.1.15 "
               "(KHTML, like Gecko) Version/17.5 Mobile/15E148 Safari/604.1", "iPhone"),
}
DEVICE_PIXEL_RATIO = 3
NARROW = (360, 740)  # CSS pixels: the narrow screen of the engines that are not emulated
# The page's states (the document's data-quorvel) that ready never follows.
ENDED = ("closed", "stopped", "unsupported", "failed")


def wait_ready(browser, what):
    """Waits until the page's core has loaded (the document's
    data-quorvel is "ready"); a Failure that says where the page stands
    otherwise."""
    seen = {}

    def ready():
        seen["state"] = browser.evaluate("document.documentElement.dataset.quorvel || null")
        if seen["state"] in ENDED:
            raise Timeout("the page ended")
        return seen["state"] == "ready"
    try:
        wait_until("%s: the page to be ready" % what, ready, timeout=LOAD_DEADLINE, interval=0.1)
    except Timeout:
        raise Failure("%s: the page is not ready: its data-quorvel is %r, it says %r" % (
            what, seen.get("state"), browser.evaluate(
                "document.body ? document.body.innerText.slice(-300) : ''")))


# -- Chromium as a phone ---------------------------------------------------------

def cdp(chromium, method, **params):
    """One command of Chromium's DevTools protocol, and its result."""
    return chromium.driver.execute_cdp_cmd(method, params)


def emulate(chromium, width, height, agent):
    """A phone's or a tablet's screen of width x height CSS pixels, the
    orientation that follows from them, touch, and the agent, a key of
    AGENTS; the next page loaded gets them."""
    landscape = width > height
    cdp(chromium, "Emulation.setDeviceMetricsOverride", width=width, height=height,
        deviceScaleFactor=DEVICE_PIXEL_RATIO, mobile=True, screenWidth=width,
        screenHeight=height, screenOrientation={
            "type": "landscapePrimary" if landscape else "portraitPrimary",
            "angle": 90 if landscape else 0})
    cdp(chromium, "Emulation.setTouchEmulationEnabled", enabled=True, maxTouchPoints=5)
    user_agent, platform = AGENTS[agent]
    cdp(chromium, "Emulation.setUserAgentOverride", userAgent=user_agent,
        acceptLanguage=chromium.language, platform=platform)


def tap(chromium, name):
    """A finger's tap at the middle of the element `name`, scrolled into
    view first; fails when another element is on top of that point."""
    chromium.script("document.getElementById(%s).scrollIntoView({block: 'center', "
                    "inline: 'center'}), 0" % json.dumps(name))
    where = ("(function (e) { var r = e.getBoundingClientRect(); var x = r.left + r.width / 2,"
             " y = r.top + r.height / 2; var top = document.elementFromPoint(x, y);"
             " return [x, y, top == e || e.contains(top), top && (top.id || top.tagName)]; })"
             "(document.getElementById(%s))" % json.dumps(name))
    points = []

    def still():
        points.append(chromium.evaluate(where))
        return len(points) > 1 and points[-1] == points[-2]
    wait_until("%s to stay in one place once scrolled into view" % name, still)
    x, y, hit, top = points[-1]
    if not hit:
        raise Failure("%s is covered at its middle (%.1f, %.1f) by %s" % (name, x, y, top))
    cdp(chromium, "Input.dispatchTouchEvent", type="touchStart",
        touchPoints=[{"x": x, "y": y, "radiusX": 4, "radiusY": 4}])
    cdp(chromium, "Input.dispatchTouchEvent", type="touchEnd", touchPoints=[])


def insert_text(chromium, text):
    """Text as an on-screen keyboard sends it, into the focused element."""
    cdp(chromium, "Input.insertText", text=text)


# -- MiniBrowser full screen -------------------------------------------------------

def full_screen(webkit, display, width):
    """MiniBrowser leaves its window's size to GTK, and its toolbar keeps
    the window at least 447 pixels wide: full screen, with no toolbar, on a
    screen the size of a phone's, the page has the whole screen. Made so
    with a key, as a person would; waits until the page is `width` CSS
    pixels wide."""
    def window():
        found = display.run("xdotool", "search", "--onlyvisible", "--pid",
                            str(webkit.process.pid), check=False).split()
        return found[-1] if found else None
    found = wait_until("MiniBrowser's window", window)
    display.run("xdotool", "windowactivate", "--sync", found, check=False)
    display.key("F11")
    seen = {}

    def wide():
        seen["width"] = webkit.evaluate("innerWidth")
        return seen["width"] == width
    try:
        wait_until("MiniBrowser full screen", wide)
    except Timeout:
        raise Failure("MiniBrowser full screen on a screen %d pixels wide: the page is %s "
                      "CSS px wide" % (width, seen.get("width")))
