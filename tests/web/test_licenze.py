# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""licenze.html, the site's page of the licences and sources, in each
browser engine, under it-IT, 320 CSS pixels wide (a 1280-pixel screen at
400 % zoom, WCAG 1.4.10's reflow), from the test's own server, loaded anew
for each test:

- its text is in the site's face, Quorvel Sans, loaded under the page's
  Content-Security-Policy;
- nothing is cut and nothing scrolls sideways: the document is no wider
  than its viewport, no element's box lies past the viewport's edges, and
  no element's content is wider than its box (a line of a licence text that
  does not wrap);
- its source link: at least one shown link to the source archive (a name
  ending .tar.xz), and each, as the browser resolves it, answers 200 with
  the bytes of the site's source archive, its one quorvel-*.tar.xz; every
  other file the page names (its style, its icon, COPYING.txt, the page)
  answers 200;
- axe-core's rules of WCAG 2.0, 2.1 and 2.2, levels A and AA, find no
  violation;
- the console shows no error or warning: a style or a face that the page's
  policy refused would show there;
- chromium: the check of the source link fails on a copy of the site whose
  licenze.html has its links to the source archive taken out (their text
  kept), served by a server of its own (the planted fault).

Chromium, headless, emulates a phone 320 CSS px wide (harness/phone.py);
Firefox's viewport is set through WebDriver BiDi; MiniBrowser, whose window
is at least 334 pixels wide even full screen, goes full screen on a screen
of Xvfb 384 pixels wide and is zoomed in one step (Ctrl++, 120 %), as a
person zooms: 320 CSS px. axe-core missing from the npm cache skips (fails
in CI).
"""

import json
import os
import shutil
import urllib.error
import urllib.parse
import urllib.request

import pytest

from harness import browsers
from harness.accessibility import axe_violations
from harness.browsers import on_screen
from harness.licences import PAGE, site_archive, source_links, without_source_links
from harness.phone import emulate, full_screen
from harness.process import Failure, Timeout, wait_until
from harness.serving import Site

LANGUAGE = "it-IT"
FACE = "Quorvel Sans"
NARROWEST = (320, 640)  # CSS pixels: the narrowest width a page must reflow at
DESKTOP_SCREEN = (1280, 1024)  # Xvfb's, for Firefox's window
# MiniBrowser's screen, and its one step of zoom (x 1.2) to NARROWEST.
WEBKIT_SCREEN = (384, 768)
SLACK = 1 / 64  # boxes are laid out in 1/64 of a pixel
REQUEST_DEADLINE = 20.0
# What the check of the source link says when the page has none; the
# planted fault must be caught by this.
NO_SOURCE_LINK = "no link to the source archive"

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


def get(url):
    """(status, bytes) of one GET."""
    try:
        with urllib.request.urlopen(url, timeout=REQUEST_DEADLINE) as answer:
            return answer.status, answer.read()
    except urllib.error.HTTPError as e:
        return e.code, b""
    except OSError as e:
        raise Failure("GET %s: %s" % (url, e))


class Notices:
    """A browser on licenze.html, 320 CSS px wide."""

    def __init__(self, browser, site):
        self.browser, self.site = browser, site
        self.where = "%s, %s %d CSS px wide" % (browser.name, PAGE, NARROWEST[0])

    def load(self, url):
        try:
            wait_until("%s to load" % PAGE, lambda: self.browser.evaluate(
                "document.readyState == 'complete' && location.href == %s" % json.dumps(url)),
                timeout=browsers.LOAD_DEADLINE, interval=0.1)
        except Timeout:
            raise Failure("%s: %s did not load" % (self.browser.name, url))

    def fresh(self, site=None):
        """The page of `site` (the module's by default) loaded anew; what the
        console held before. MiniBrowser, which opens its page as it
        starts, reloads the module's."""
        url = (site or self.site).url + PAGE
        before = len(self.browser.errors())
        if self.browser.name == "webkit":
            self.browser.reload()
        else:
            self.browser.open(url)
        self.load(url)
        return before

    def assert_console_clean(self, before):
        errors = self.browser.errors()[before:]
        assert not errors, "%s: the console shows: %s" % (self.where, " | ".join(errors))


@pytest.fixture(scope="module")
def notices(request, engine, site, module_scratch):
    url = site.url + PAGE
    screen = {"chromium": None, "firefox": DESKTOP_SCREEN, "webkit": WEBKIT_SCREEN}[engine]
    with on_screen(engine, os.path.join(module_scratch, "browser"), LANGUAGE, screen,
                   node=request.node) as (browser, display):
        if engine == "chromium":
            emulate(browser, *NARROWEST, agent="Android")
        elif engine == "firefox":
            browser.command("browsingContext.setViewport", context=browser.context,
                            viewport={"width": NARROWEST[0], "height": NARROWEST[1]})
        browser.open(url)
        if engine == "webkit":
            full_screen(browser, display, WEBKIT_SCREEN[0])
            display.key("ctrl+plus")
            try:
                wait_until("MiniBrowser zoomed in to %d CSS px" % NARROWEST[0],
                           lambda: browser.evaluate("innerWidth") == NARROWEST[0])
            except Timeout:
                raise Failure("MiniBrowser full screen %d px wide, zoomed in one step: the page "
                              "is %s CSS px wide, not %d" % (
                                  WEBKIT_SCREEN[0], browser.evaluate("innerWidth"),
                                  NARROWEST[0]))
        yield Notices(browser, site)


@pytest.fixture(scope="module")
def planted_site(site, module_scratch):
    """A copy of the site whose licenze.html links to no source archive,
    behind a server of its own."""
    folder = os.path.join(module_scratch, "planted-site")
    shutil.copytree(site.folder, folder)
    path = os.path.join(folder, PAGE)
    with open(path, encoding="utf-8") as f:
        page = f.read()
    assert source_links(page), "%s has no link to the source archive to take out" % path
    with open(path, "w", encoding="utf-8") as f:
        f.write(without_source_links(page))
    served = Site(folder)
    yield served
    served.stop()


def test_text_in_the_sites_face(notices):
    before = notices.fresh()
    seen = {}

    def loaded():
        seen.update(notices.browser.evaluate(FACES))
        return seen["status"] == "loaded"
    try:
        wait_until("the page's faces to load", loaded, interval=0.1)
    except Timeout:
        raise Failure("%s: its faces are still %s: %s" % (
            notices.where, seen.get("status"), seen.get("faces")))
    ours = [f for f in seen["faces"] if f[0] == FACE and f[2] == "loaded"]
    family = seen["family"].split(",")[0].strip().strip("\"'")
    assert family == FACE and ours, \
        "%s: its text is in %r, its faces %s: not the site's %s, loaded" % (
            notices.where, seen["family"], seen["faces"], FACE)
    notices.assert_console_clean(before)


def test_reflows_at_320_css_px(notices):
    before = notices.fresh()
    facts = notices.browser.evaluate(LAYOUT)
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
    assert not problems, "%s: %s" % (notices.where, "; ".join(problems))
    notices.assert_console_clean(before)


def named(notices, site):
    """The page's links to a source archive (url, text, shown) and the
    other names it holds on the site's origin, as the browser resolves
    them."""
    origin = urllib.parse.urlsplit(site.url)[:2]
    links, others = [], set()
    for tag, url, text, shown in notices.browser.evaluate(NAMES):
        parts = urllib.parse.urlsplit(url)
        if parts[:2] != origin:
            continue  # a component's home, elsewhere
        if parts.path.endswith(".tar.xz"):
            links.append((url, text.strip(), shown))
        else:
            others.add(urllib.parse.urlunsplit(parts[:3] + ("", "")))
    return links, others


def source_link_problems(notices, site):
    """What is wrong with the page's links to its source, as it is now
    loaded from `site`: none shown, or one that does not answer with the
    bytes of the site's source archive."""
    archive = site_archive(site.folder)
    with open(os.path.join(site.folder, archive), "rb") as f:
        archive_bytes = f.read()
    links, _ = named(notices, site)
    problems = []
    if not any(shown for _, _, shown in links):
        problems.append("%s (of the names it holds: %d links to a source archive, none "
                        "shown)" % (NO_SOURCE_LINK, len(links)))
    for url, text, shown in links:
        status, data = get(url)
        if status != 200 or data != archive_bytes:
            problems.append("its source link %r to %s answers %d with %d bytes, not the "
                            "site's %s, %d bytes" % (text, url, status, len(data), archive,
                                                     len(archive_bytes)))
    return problems


def test_source_link_answers_with_the_archive(notices):
    before = notices.fresh()
    problems = source_link_problems(notices, notices.site)
    assert not problems, "%s: %s" % (notices.where, "; ".join(problems))
    notices.assert_console_clean(before)


def test_every_other_named_file_answers(notices):
    before = notices.fresh()
    _, others = named(notices, notices.site)
    missing = ["%s (%d)" % (url, status) for url, status in
               ((url, get(url)[0]) for url in sorted(others)) if status != 200]
    assert others and not missing, "%s: names files that do not answer 200: %s" % (
        notices.where, ", ".join(missing) or "it names none")
    notices.assert_console_clean(before)


def test_axe_core_finds_no_violation(notices, axe):
    before = notices.fresh()
    violations, passed, to_review = axe_violations(notices.browser, axe)
    print("%s: axe-core %s, %d rules passed, to review by hand: %s" % (
        notices.where, axe.version, passed, ", ".join(to_review) or "none"))
    assert not violations, "%s: axe-core %s's violations of WCAG 2.2 AA:\n  %s" % (
        notices.where, axe.version, "\n  ".join(violations))
    notices.assert_console_clean(before)


@pytest.mark.only(engine="chromium")
def test_planted_page_without_source_link_fails(notices, planted_site):
    notices.fresh(planted_site)
    problems = source_link_problems(notices, planted_site)
    assert any(NO_SOURCE_LINK in p for p in problems), \
        "planted no-source-link: not caught; the check found %s" % (
            problems or "nothing wrong")
