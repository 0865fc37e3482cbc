#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""licenze.html, the site's page of the licences and sources, in one browser
engine, under it-IT, 320 CSS pixels wide (a 1280-pixel screen at 400 % zoom,
WCAG 1.4.10's reflow), from a server of the test's own on 127.0.0.1:

- its text is in the site's face, Quorvel Sans, loaded under the page's
  Content-Security-Policy;
- nothing is cut and nothing scrolls sideways: the document is no wider
  than its viewport (scrollWidth <= clientWidth), no element's box lies past
  the viewport's edges, and no element's content is wider than its box (a
  line of a licence text that does not wrap);
- its source link: at least one shown link to the source archive (a name
  ending .tar.xz), and each, as the browser resolves it, answers 200 with
  the bytes of the site's source archive, its one quorvel-*.tar.xz; every
  other file the page names (its style, its icon, COPYING.txt, the page)
  answers 200;
- axe-core's rules of WCAG 2.0, 2.1 and 2.2, levels A and AA, find no
  violation (axe_run.py's run of them);
- the console shows no error or warning: a style or a face that the page's
  policy refused would show there.

Chromium emulates a phone 320 CSS px wide (phone_run.py's emulation);
Firefox's viewport is set through WebDriver BiDi; MiniBrowser, whose window
is at least 334 pixels wide even full screen, goes full screen on a screen
of Xvfb 384 pixels wide and is zoomed in one step (Ctrl++, 120 %), as a
person zooms: 320 CSS px.

With --plant no-source-link the run serves a copy of the site whose
licenze.html has its links to the source archive taken out (their text
kept), and passes only when the check of the source link fails on it.

Usage: licenze_run.py [--plant no-source-link] ENGINE SITE
ENGINE is chromium, firefox or webkit; SITE the folder of the release's files.
Exit status: 0 passed, 1 failed, 77 when Xvfb cannot start here, or when
axe-core is not in its cache outside CI (under CI it fails).
"""

import argparse
import json
import os
import re
import shutil
import sys
import time
import urllib.error
import urllib.parse
import urllib.request

HERE = os.path.dirname(os.path.realpath(__file__))
sys.path.insert(0, HERE)
from axe_run import DESKTOP_SCREEN, AxeRun, axe_core  # noqa: E402
from phone_run import PhoneChromium, WebKitView  # noqa: E402
from outside import Failure, Timeout, run_to_end, wait_until  # noqa: E402
import browsers  # noqa: E402

PAGE = "licenze.html"
FACE = "Quorvel Sans"
NARROWEST = (320, 640)  # CSS pixels: the narrowest width a page must reflow at
# MiniBrowser's screen, and its one step of zoom (x 1.2) to NARROWEST.
WEBKIT_SCREEN = (384, 768)
SLACK = 1 / 64  # boxes are laid out in 1/64 of a pixel
REQUEST_DEADLINE = 20.0
# What the run says when the page has no link to its source; the planted
# fault must be caught by this problem.
NO_SOURCE_LINK = "no link to the source archive"
ARCHIVE_LINK = re.compile(r'<a href="([^"]*\.tar\.xz)"[^>]*>(.*?)</a>', re.S)

# Every element's box against the viewport, and every element whose content
# is wider than its box; the document's widths.
LAYOUT = r"""(function () {
  var root = document.documentElement, width = root.clientWidth;
  var facts = {innerWidth: innerWidth, clientWidth: width, scrollWidth: root.scrollWidth,
               elements: 0, past: [], overflowing: []};
  @ELEMENTS@(document.body, '*').forEach(function (e) {
    if (!e.getClientRects().length) return;
    facts.elements += 1;
    var name = e.tagName.toLowerCase() + (e.id ? '#' + e.id : '') +
               ' "' + (e.textContent || '').trim().slice(0, 30) + '"';
    var box = e.getBoundingClientRect();
    if (box.left < -%(slack)s || box.right > width + %(slack)s)
      facts.past.push([name, box.left, box.right]);
    if (getComputedStyle(e).display != 'inline' && e.scrollWidth > e.clientWidth + 1)
      facts.overflowing.push([name, e.scrollWidth, e.clientWidth]);
  });
  return facts;
})()""".replace("@ELEMENTS@", browsers.ELEMENTS) % {"slack": SLACK}

# The page's faces and the face its text is in.
FACES = r"""(function () {
  var faces = [];
  document.fonts.forEach(function (f) {
    faces.push([f.family.replace(/^["']|["']$/g, ''), f.weight, f.status]);
  });
  return {status: document.fonts.status, faces: faces,
          family: getComputedStyle(document.body).fontFamily};
})()"""

# Every name the page asks for or links to, as the browser resolves it, and
# whether the element that names it is shown.
NAMES = r"""(function () {
  return @ELEMENTS@(document, '[href], [src]').map(function (e) {
    return [e.tagName.toLowerCase(), e.href || e.src, e.textContent,
            e.getClientRects().length > 0];
  });
})()""".replace("@ELEMENTS@", browsers.ELEMENTS)


def source_links(page):
    """The names that a page's links to a source archive point at, with
    their texts."""
    return ARCHIVE_LINK.findall(page)


def without_source_links(page):
    """The page with every link to a source archive taken out, its text
    kept: the planted fault."""
    return ARCHIVE_LINK.sub(r"\2", page)


def site_archive(site):
    """The site's source archive: its one quorvel-*.tar.xz."""
    found = sorted(n for n in os.listdir(site) if re.fullmatch(r"quorvel-.+\.tar\.xz", n))
    if len(found) != 1:
        raise Failure("the site %s holds %s, not one source archive quorvel-*.tar.xz" % (
            site, found or "none"))
    return found[0]


def get(url):
    """(status, bytes) of one GET."""
    try:
        with urllib.request.urlopen(url, timeout=REQUEST_DEADLINE) as answer:
            return answer.status, answer.read()
    except urllib.error.HTTPError as e:
        return e.code, b""
    except OSError as e:
        raise Failure("GET %s: %s" % (url, e))


class LicenzeRun(AxeRun):
    name = "licenze run"

    def main(self):
        started = time.monotonic()
        self.axe, self.axe_version = axe_core()
        if self.args.plant:
            self.site = self.planted()
        self.archive = site_archive(self.site)
        with open(os.path.join(self.site, self.archive), "rb") as f:
            self.archive_bytes = f.read()
        self.serve()
        engine = self.args.engine
        url = self.server.url + PAGE
        print("%s on %s from %s, axe-core %s%s" % (
            engine, url, self.site, self.axe_version,
            ", planted: %s" % self.args.plant if self.args.plant else ""), flush=True)
        self.problems = []
        browser, display = self.open_narrow(engine, url)
        where = "%s, %s %d CSS px wide" % (engine, PAGE, NARROWEST[0])
        self.face(browser, where)
        self.layout(browser, where)
        self.names(browser, where)
        self.axe_pass(browser, where)
        errors = browser.errors()
        if errors:
            self.problems.append("%s: the console shows: %s" % (where, " | ".join(errors)))
        browser.stop()
        if display:
            display.stop()
        if self.args.plant:
            caught = [p for p in self.problems if NO_SOURCE_LINK in p]
            if not caught:
                raise Failure("planted %s: not caught; the run found %s" % (
                    self.args.plant, self.problems or "nothing wrong"))
            self.ok("planted %s: caught: %s" % (self.args.plant, caught[0]))
        elif self.problems:
            raise Failure("%s:\n  %s" % (PAGE, "\n  ".join(self.problems)))
        print("%s: %d checks passed in %.1f s" % (self.name, self.report.checks,
                                                   time.monotonic() - started))

    def planted(self):
        """A copy of the site whose licenze.html links to no source archive."""
        folder = os.path.join(self.scratch, "planted-site")
        shutil.copytree(self.site, folder)
        path = os.path.join(folder, PAGE)
        with open(path, encoding="utf-8") as f:
            page = f.read()
        if not source_links(page):
            raise Failure("%s has no link to the source archive to take out" % path)
        with open(path, "w", encoding="utf-8") as f:
            f.write(without_source_links(page))
        return folder

    def open_narrow(self, engine, url):
        """A browser of the engine with the page 320 CSS px wide, and the
        display it draws on (None for Chromium, headless)."""
        display = None
        if engine == "chromium":
            browser = self.browser(PhoneChromium, self.environment())
            browser.emulate(*NARROWEST, agent="Android")
            browser.open(url)
        elif engine == "firefox":
            display = self.display(DESKTOP_SCREEN)
            browser = self.browser(browsers.Firefox, self.environment(display))
            browser.command("browsingContext.setViewport", context=browser.context,
                            viewport={"width": NARROWEST[0], "height": NARROWEST[1]})
            browser.open(url)
        else:
            display = self.display(WEBKIT_SCREEN)
            browser = self.browser(WebKitView, self.environment(display))
            browser.open(url)
            browser.full_screen(display, WEBKIT_SCREEN[0])
            display.key("ctrl+plus")
            try:
                wait_until("MiniBrowser zoomed in to %d CSS px" % NARROWEST[0],
                           lambda: browser.evaluate("innerWidth") == NARROWEST[0])
            except Timeout:
                raise Failure("MiniBrowser full screen %d px wide, zoomed in one step: the page "
                              "is %s CSS px wide, not %d" % (
                                  WEBKIT_SCREEN[0], browser.evaluate("innerWidth"),
                                  NARROWEST[0]))
        try:
            wait_until("%s to load" % PAGE, lambda: browser.evaluate(
                "document.readyState == 'complete' && location.pathname.endsWith(%s)"
                % json.dumps("/" + PAGE)), timeout=browsers.LOAD_DEADLINE, interval=0.1)
        except Timeout:
            raise Failure("%s: %s did not load" % (engine, url))
        return browser, display

    def face(self, browser, where):
        seen = {}

        def loaded():
            seen.update(browser.evaluate(FACES))
            return seen["status"] == "loaded"
        try:
            wait_until("the page's faces to load", loaded, interval=0.1)
        except Timeout:
            self.problems.append("%s: its faces are still %s: %s" % (
                where, seen.get("status"), seen.get("faces")))
            return
        ours = [f for f in seen["faces"] if f[0] == FACE and f[2] == "loaded"]
        family = seen["family"].split(",")[0].strip().strip("\"'")
        if family != FACE or not ours:
            self.problems.append("%s: its text is in %r, its faces %s: not the site's %s, "
                                 "loaded" % (where, seen["family"], seen["faces"], FACE))
        else:
            self.ok("%s: its text in the site's face, %s, loaded (weights %s)" % (
                where, FACE, ", ".join(str(f[1]) for f in ours)))

    def layout(self, browser, where):
        facts = browser.evaluate(LAYOUT)
        problems = []
        if facts["innerWidth"] != NARROWEST[0]:
            problems.append("the page is laid out %s CSS px wide, not %d" % (
                facts["innerWidth"], NARROWEST[0]))
        if facts["scrollWidth"] > facts["clientWidth"]:
            problems.append("the document is %d CSS px wide in a viewport of %d: it scrolls "
                            "sideways" % (facts["scrollWidth"], facts["clientWidth"]))
        if facts["past"]:
            problems.append("elements past the viewport's edges (left, right): %s" % "; ".join(
                "%s %.1f, %.1f" % tuple(p) for p in facts["past"][:8]))
        if facts["overflowing"]:
            problems.append("elements whose content is wider than their box (content, box): "
                            "%s" % "; ".join("%s %d, %d" % tuple(p)
                                             for p in facts["overflowing"][:8]))
        if facts["elements"] < 20:
            problems.append("only %d elements are shown" % facts["elements"])
        if problems:
            self.problems += ["%s: %s" % (where, p) for p in problems]
        else:
            self.ok("%s: the document %d CSS px wide, none of its %d shown elements past the "
                    "viewport or wider inside than its box" % (
                        where, facts["scrollWidth"], facts["elements"]))

    def names(self, browser, where):
        """The source link and every other name of the page, fetched as the
        browser resolves them."""
        named = browser.evaluate(NAMES)
        origin = urllib.parse.urlsplit(self.server.url)[:2]
        links, others = [], set()
        for tag, url, text, shown in named:
            parts = urllib.parse.urlsplit(url)
            if parts[:2] != origin:
                continue  # a component's home, elsewhere
            if parts.path.endswith(".tar.xz"):
                links.append((url, text.strip(), shown))
            else:
                others.add(urllib.parse.urlunsplit(parts[:3] + ("", "")))
        if not any(shown for _, _, shown in links):
            self.problems.append("%s: %s (of the names it holds: %d links to a source "
                                 "archive, none shown)" % (where, NO_SOURCE_LINK, len(links)))
        for url, text, shown in links:
            status, data = get(url)
            if status != 200 or data != self.archive_bytes:
                self.problems.append("%s: its source link %r to %s answers %d with %d bytes, "
                                     "not the site's %s, %d bytes" % (
                                         where, text, url, status, len(data), self.archive,
                                         len(self.archive_bytes)))
        if links and not any(p.startswith(where + ": its source link") for p in self.problems):
            self.ok("%s: its %d links to the source archive answer 200 with the bytes of the "
                    "site's %s (%d bytes)" % (where, len(links), self.archive,
                                              len(self.archive_bytes)))
        missing = []
        for url in sorted(others):
            status, _ = get(url)
            if status != 200:
                missing.append("%s (%d)" % (url, status))
        if missing:
            self.problems.append("%s: names files that do not answer 200: %s" % (
                where, ", ".join(missing)))
        else:
            self.ok("%s: the %d other files it names answer 200: %s" % (
                where, len(others), ", ".join(sorted(u.rsplit("/", 1)[-1] or "./"
                                                     for u in others))))


def parse():
    parser = argparse.ArgumentParser(description="Quorvel's page of licences and sources.")
    parser.add_argument("--plant", choices=["no-source-link"],
                        help="serve a copy of the site with this fault; pass if it is caught")
    parser.add_argument("engine", choices=sorted(browsers.ENGINES), metavar="ENGINE")
    parser.add_argument("site", metavar="SITE", help="the folder of the release's files")
    return parser.parse_args()


def main():
    run = LicenzeRun(parse())
    return run_to_end(run, run.name)


if __name__ == "__main__":
    sys.exit(main())
