#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""The web page's accessibility, checked in one browser engine, under it-IT,
in two layouts: the window's (a desktop's browser window, 1000 CSS pixels
wide or more) and the narrow one (360 CSS pixels wide):

- axe-core's rules of WCAG 2.0, 2.1 and 2.2, levels A and AA, find no
  violation, with the message box closed and open (opened by a real
  refusal: "R suggerita" with no cutoff frequency);
- chromium and webkit: each field's accessible name, as the browser gives
  it to assistive technology, holds its symbol as the window shows it and
  the control table's accessibleName (its meaning and unit); each result's
  holds the table's accessibleDescription, the picture's its
  accessibleName. (Firefox's WebDriver BiDi reads no accessible names, and
  Debian has no geckodriver for WebDriver's computed label: there axe-core's
  own rules on names stand alone.)

Narrow: Chromium emulates a phone's screen (phone_run.py's); Firefox's
window cannot be made narrower than 500 pixels, so WebDriver BiDi sets the
page's viewport; MiniBrowser goes full screen on a screen of Xvfb 360 pixels
wide. Each layout is seen in a browser started for it, with a new profile.

axe-core is the npm package that tools/setup.sh --web installs in its cache,
as tests/npm/package-lock.json fixes it (tests-npm/ in QUORVEL_NPM_CACHE,
else in /var/cache/quorvel-npm as root, else in ~/.cache/quorvel-npm); the
test reads axe.min.js from there and has the browser evaluate it, as a
script of the driver's own (the page's Content-Security-Policy governs only
the page's own scripts).

Usage: axe_run.py ENGINE SITE
ENGINE is chromium, firefox or webkit; SITE the folder of the release's files.
Exit status: 0 passed, 1 failed, 77 when Xvfb cannot start here, or when
axe-core is not in its cache outside CI (under CI it fails).
"""

import argparse
import json
import os
import sys
import time

HERE = os.path.dirname(os.path.realpath(__file__))
sys.path.insert(0, HERE)
from phone_run import (NARROW, PhoneChromium, Run, WebKitView,  # noqa: E402
                       plain_words, wait_ready)
from outside import CLIENT_AREA, Failure, Skip, Timeout, run_to_end, wait_until  # noqa: E402
import browsers  # noqa: E402

TAGS = ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa", "wcag22aa"]
DESKTOP_SCREEN = (1280, 1024)  # Xvfb's, for Firefox's and MiniBrowser's windows
WINDOW_WIDTH = CLIENT_AREA[0]  # the window's layout from this page width up
AXE_DEADLINE = 60.0  # one run of every rule, on a busy machine
# The refusal that opens the message box: "R suggerita" with ft empty, as
# the page starts.
REFUSAL_BUTTON = "Command4"
REFUSAL_EMPTY_FIELD = "Text2"

# Starts axe-core on the document; its findings land in a global of the
# test's, as JSON: WebKit's inspector does not wait for a promise.
AXE_RUN = r"""(function (tags) {
  window.quorvelAxe = null;
  axe.run(document, {runOnly: {type: 'tag', values: tags}}).then(function (r) {
    window.quorvelAxe = JSON.stringify({
      violations: r.violations.map(function (v) {
        return {id: v.id, impact: v.impact, help: v.help, nodes: v.nodes.map(function (n) {
          return {target: n.target, summary: n.failureSummary};
        })};
      }),
      passes: r.passes.length,
      incomplete: r.incomplete.map(function (v) { return v.id; })});
  }, function (e) { window.quorvelAxe = JSON.stringify({error: String(e)}); });
  return 0;
})(%s)"""

MESSAGE_BOX = ("(function (d) { return d ? [d.open, d.matches(':modal')] : null; })"
               "(document.getElementById('ShowMessage'))")


def npm_cache():
    """Where tools/setup.sh --web keeps the npm packages of the tests."""
    if os.environ.get("QUORVEL_NPM_CACHE"):
        return os.environ["QUORVEL_NPM_CACHE"]
    if os.geteuid() == 0:
        return "/var/cache/quorvel-npm"
    return os.path.join(os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache"),
                        "quorvel-npm")


def axe_core():
    """axe.min.js's text and the package's version."""
    folder = os.path.join(npm_cache(), "tests-npm", "node_modules", "axe-core")
    try:
        with open(os.path.join(folder, "axe.min.js"), encoding="utf-8") as f:
            source = f.read()
        with open(os.path.join(folder, "package.json"), encoding="utf-8") as f:
            version = json.load(f)["version"]
    except (OSError, ValueError, KeyError) as e:
        message = "axe-core is not in %s (%s): tools/setup.sh --web installs it" % (folder, e)
        if os.environ.get("CI"):
            raise Failure(message)
        raise Skip(message)
    return source, version


class AxeRun(Run):
    name = "axe run"

    def main(self):
        started = time.monotonic()
        self.axe, self.axe_version = axe_core()
        self.serve()
        engine = self.args.engine
        print("%s on %s from %s, axe-core %s" % (engine, self.server.url, self.site,
                                                 self.axe_version), flush=True)
        self.problems = []
        for layout in ("desktop", "narrow"):
            browser, display = self.open(engine, layout)
            wait_ready(browser, "%s, %s" % (engine, layout))
            width = browser.evaluate("innerWidth")
            if (width < WINDOW_WIDTH) if layout == "desktop" else (width != NARROW[0]):
                raise Failure("%s, %s: the page is %s CSS px wide" % (engine, layout, width))
            where = "%s, %s, %d CSS px wide" % (engine, layout, width)
            # Firefox's WebDriver BiDi gives no accessible names.
            if engine != "firefox":
                self.names(browser, where)
            self.axe_pass(browser, where + ", message box closed")
            self.open_message_box(browser, where)
            self.axe_pass(browser, where + ", message box open")
            errors = browser.errors()
            if errors:
                self.problems.append("%s: the console shows: %s" % (where, " | ".join(errors)))
            browser.stop()
            if display:
                display.stop()
        if self.problems:
            raise Failure("axe-core %s's violations of WCAG 2.2 AA and the accessible names "
                          "that lack their texts:\n  %s" % (self.axe_version,
                                                           "\n  ".join(self.problems)))
        print("%s: %d checks passed in %.1f s" % (self.name, self.report.checks,
                                                   time.monotonic() - started))

    def open(self, engine, layout):
        """A browser of the engine with the page, in the layout, and the
        display it draws on (None for Chromium, headless)."""
        scratch = os.path.join(self.scratch, layout)
        os.makedirs(scratch, exist_ok=True)
        display = None
        if engine == "chromium":
            browser = self.browser(PhoneChromium, self.environment(), scratch)
            if layout == "narrow":
                browser.emulate(*NARROW, agent="Android")
            browser.open(self.server.url)
        elif engine == "firefox":
            display = self.display(DESKTOP_SCREEN)
            browser = self.browser(browsers.Firefox, self.environment(display), scratch)
            if layout == "narrow":
                browser.command("browsingContext.setViewport", context=browser.context,
                                viewport={"width": NARROW[0], "height": NARROW[1]})
            browser.open(self.server.url)
        else:
            display = self.display(DESKTOP_SCREEN if layout == "desktop" else NARROW)
            browser = self.browser(WebKitView, self.environment(display), scratch)
            browser.open(self.server.url)
            if layout == "narrow":
                browser.full_screen(display, NARROW[0])
        return browser, display

    def names(self, browser, where):
        """Each field's, result's and the picture's accessible name; what
        lacks its texts is kept for the end."""
        symbols = {row["buddy"]: row["caption"] for row in self.rows if row["buddy"]}
        wanted = []
        for row in self.rows:
            if row["kind"] == "Field":
                wanted.append((row["name"], [symbols[row["name"]], row["accessibleName"]]))
            elif row["kind"] == "Result":
                wanted.append((row["name"], [row["accessibleDescription"]]))
            elif row["kind"] == "Picture":
                wanted.append((row["name"], [row["accessibleName"]]))
        wrong = []
        for name, parts in wanted:
            role, label = browser.accessible("#" + name)
            missing = [p for p in parts if plain_words(p) not in plain_words(label)]
            if missing:
                wrong.append("%s: %s (%s) is named %r, without %s" % (
                    where, name, role, label, " nor ".join(repr(p) for p in missing)))
        self.problems += wrong
        if not wrong:
            self.ok("%s: the accessible names of %s hold each field's symbol, meaning and "
                    "unit, each result's meaning and unit, and what the picture is" % (
                        where, ", ".join(name for name, parts in wanted)))

    def axe_pass(self, browser, where):
        """axe-core's rules on the document as it is now; the violations are
        kept for the end."""
        if browser.evaluate("typeof window.axe") != "object":
            if isinstance(browser, WebKitView):
                browser.run_source(self.axe)
            else:
                browser.script("(function () {\n%s\n})(), 0" % self.axe)
        browser.script(AXE_RUN % json.dumps(TAGS))
        try:
            found = json.loads(wait_until("axe-core's findings", lambda: browser.evaluate(
                "window.quorvelAxe"), timeout=AXE_DEADLINE, interval=0.1))
        except Timeout:
            raise Failure("%s: axe-core gave no findings within %.0f s" % (where, AXE_DEADLINE))
        if "error" in found:
            raise Failure("%s: axe-core failed: %s" % (where, found["error"]))
        for v in found["violations"]:
            targets = [" ".join(n["target"]) if isinstance(n["target"], list) else n["target"]
                       for n in v["nodes"]]
            self.problems.append("%s: %s (%s): %s, at %s; the first: %s" % (
                where, v["id"], v["impact"], v["help"], ", ".join(targets),
                " ".join((v["nodes"][0]["summary"] or "").split()) if v["nodes"] else "-"))
        if not found["violations"]:
            self.ok("%s: axe-core %s, %d rules pass, none violated%s" % (
                where, self.axe_version, found["passes"],
                " (to review by hand: %s)" % ", ".join(found["incomplete"])
                if found["incomplete"] else ""))

    def open_message_box(self, browser, where):
        """A refusal: R suggerita pressed with the cutoff frequency empty."""
        text = browser.evaluate("document.getElementById(%s).value" % json.dumps(
            REFUSAL_EMPTY_FIELD))
        if text != "":
            raise Failure("%s: %s holds %r at the start, not nothing" % (
                where, REFUSAL_EMPTY_FIELD, text))
        browser.script("document.getElementById(%s).click(), 0" % json.dumps(REFUSAL_BUTTON))
        seen = {}

        def shown():
            seen["box"] = browser.evaluate(MESSAGE_BOX)
            return seen["box"] == [True, True]
        try:
            wait_until("the message box", shown)
        except Timeout:
            raise Failure("%s: after %s with %s empty the message box (open, modal) is %s" % (
                where, REFUSAL_BUTTON, REFUSAL_EMPTY_FIELD, seen.get("box")))


def parse():
    parser = argparse.ArgumentParser(description="Quorvel's web page's accessibility.")
    parser.add_argument("engine", choices=sorted(browsers.ENGINES), metavar="ENGINE")
    parser.add_argument("site", metavar="SITE", help="the folder of the release's files")
    return parser.parse_args()


def main():
    run = AxeRun(parse())
    return run_to_end(run, run.name)


if __name__ == "__main__":
    sys.exit(main())
