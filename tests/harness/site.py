# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""A built site as the tests see it, and the page on it:

- which names carry their digest: every file of a release but index.html,
  sw.js, the documents (.html, .txt) and the source archive is
  STEM.<the first 16 hex digits of its sha256>.EXT (check_names), so that a
  browser or a proxy may keep it for a year; servers send those names as
  IMMUTABLE and every other answer as REVALIDATE;
- Release: a site folder, its files with their sha256, what its service
  worker lists and the names its page asks for; make_site(): a release made
  by the build's own step, packaging/web/site.cmake, from the build's recipe;
- the source archive and licenze.html's links to it; the policy the
  servers send as a header (the page's <meta> one, with frame-ancestors);
- the page in a browser: ready(), the value of an async script (outcome()),
  and the worked example through its own fields and button (calculate()).
"""

import hashlib
import html.parser
import json
import os
import re
import subprocess

from harness import browsers
from harness.process import Failure, Timeout, wait_until
from harness import table

NAMED_BY_DIGEST = re.compile(r"\.[0-9a-f]{16}\.[a-z0-9]+$")
IMMUTABLE = "public, max-age=31536000, immutable"
REVALIDATE = "no-cache"
NOTICES_PAGE = "licenze.html"
ARCHIVE_LINK = re.compile(r'<a href="([^"]*\.tar\.xz)"[^>]*>(.*?)</a>', re.S)
SOURCE_ARCHIVE = re.compile(r"quorvel-.+\.tar\.xz")
# The page's states (the document's data-quorvel) that ready never follows.
ENDED = ("closed", "stopped", "unsupported", "failed")
SITE_STEP_DEADLINE = 120.0  # one run of site.cmake, on a busy machine


def keeps_its_name(name):
    """The files whose names carry no digest: the page's entry (index.html),
    its service worker, the documents a visitor opens or reads by name, and
    the source archive, named by its version."""
    return name in ("index.html", "sw.js") or name.endswith((".html", ".txt")) or \
        bool(SOURCE_ARCHIVE.fullmatch(name))


def cache_control(name):
    """What a publisher's server sends a file of the site under: kept for a
    year when its name carries a digest, revalidated otherwise."""
    return IMMUTABLE if NAMED_BY_DIGEST.search(name) else REVALIDATE


# The caching headers of a host: a publisher's (cache_control), a plain
# server's that keeps every file a day, and one that lets the browser keep
# nothing ("no-store", as if it had lost its HTTP cache).
POLICIES = {
    "publisher": cache_control,
    "plain": lambda name: "max-age=86400",
    "no-store": lambda name: "no-store",
}


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def check_names(folder):
    """Every file that need not keep its name carries the first 16 hex
    digits of its sha256 (STEM.<digest>.EXT), and no other file looks as if
    it did: otherwise a browser keeps it no longer than a day, fetches it
    again at every install of the worker, or may keep an old one under a
    name that a new release uses."""
    problems = []
    for name in sorted(os.listdir(folder)):
        digest = sha256(os.path.join(folder, name))
        if keeps_its_name(name):
            if NAMED_BY_DIGEST.search(name):
                problems.append("%s keeps its name, yet looks named by a digest" % name)
        elif not NAMED_BY_DIGEST.search(name):
            problems.append("%s is not named STEM.<16 hex digits of its sha256>.EXT (its sha256 "
                            "begins %s)" % (name, digest[:16]))
        elif name.rsplit(".", 2)[-2] != digest[:16]:
            problems.append("%s: its sha256 begins %s" % (name, digest[:16]))
    if problems:
        raise Failure("the site %s: %s" % (folder, "; ".join(problems)))


def references(page):
    """The names a page's HTML asks for (src, href, srcset, data-core,
    data-wasm), in order."""
    names = []
    for attribute, value in re.findall(r'\b(src|href|srcset|data-core|data-wasm)="([^"]*)"', page):
        parts = [part.split()[0] for part in value.split(",")] if attribute == "srcset" else [value]
        names += [part for part in parts if part and "/" not in part and ":" not in part]
    return names


class Release:
    """A site folder: its files and their digests, and what its service
    worker says of it."""

    def __init__(self, folder):
        self.folder = folder
        self.files = {name: sha256(os.path.join(folder, name))
                      for name in sorted(os.listdir(folder))}
        with open(os.path.join(folder, "sw.js"), encoding="utf-8") as f:
            worker = f.read()
        self.cache = re.search(r'const CACHE = "([^"]+)"', worker).group(1)
        self.listed = dict(re.findall(r'^  "([^"]+)": "([0-9a-f]{64})",$', worker, re.M))
        with open(os.path.join(folder, "index.html"), encoding="utf-8") as f:
            self.named = sorted(set(references(f.read())))

    def check_listing(self):
        """The worker lists every file of the release but itself and the
        source archive (which a visitor downloads; the page does not need it
        offline), and "./", each with the sha256 of its bytes."""
        wanted = {name: digest for name, digest in self.files.items()
                  if name != "sw.js" and not name.endswith(".tar.xz")}
        wanted["./"] = self.files["index.html"]
        if self.listed != wanted:
            raise Failure("%s: the service worker lists %s, not the site's files %s" % (
                self.folder, sorted(self.listed.items()), sorted(wanted.items())))


def page_script(recipe):
    """The page's script among the recipe's files."""
    for line in recipe:
        if line.startswith("-DFILES="):
            for f in line[len("-DFILES="):].split("|"):
                if os.path.basename(f) == "page.js":
                    return f
    raise Failure("the recipe names no page.js")


def make_site(recipe, folder, released, script=None):
    """The build's own step, site.cmake, with its arguments from the recipe
    (the build's QUORVEL_WEB_SITE_RECIPE, one a line), the page's script
    replaced if given. Its files are dated `released`, as the zip's are with
    a release's time: servers date them so (Last-Modified, and nginx's
    ETag)."""
    arguments = []
    for line in recipe:
        if line.startswith("-DFILES=") and script:
            files = line[len("-DFILES="):].split("|")
            swapped = [script if os.path.basename(f) == "page.js" else f for f in files]
            if swapped == files:
                raise Failure("the recipe names no page.js: %s" % line)
            line = "-DFILES=" + "|".join(swapped)
        arguments.append(line.replace("-DSITE=@SITE@", "-DSITE=" + folder))
    result = subprocess.run(["cmake"] + arguments, capture_output=True, text=True,
                            timeout=SITE_STEP_DEADLINE)
    if result.returncode != 0:
        raise Failure("site.cmake failed for %s: %s" % (folder, result.stderr[-1500:]))
    for name in os.listdir(folder):
        os.utime(os.path.join(folder, name), (released, released))
    return Release(folder)


def read_recipe(path):
    with open(path, encoding="utf-8") as f:
        return [line for line in f.read().splitlines() if line]


# -- what the servers must send ------------------------------------------------------

class _MetaPolicy(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.policies = []

    def handle_starttag(self, tag, attributes):
        attributes = dict(attributes)
        if tag == "meta" and (attributes.get("http-equiv") or "").lower() == \
                "content-security-policy":
            self.policies.append(attributes.get("content") or "")


def header_policy(folder):
    """The Content-Security-Policy the servers must send: the page's <meta>
    one, with frame-ancestors 'none', which a <meta> cannot carry."""
    parser = _MetaPolicy()
    with open(os.path.join(folder, "index.html"), encoding="utf-8") as f:
        parser.feed(f.read())
    if len(parser.policies) != 1:
        raise Failure("%s/index.html has %d Content-Security-Policy <meta>s, not one" % (
            folder, len(parser.policies)))
    return parser.policies[0].strip().rstrip(";") + "; frame-ancestors 'none'"


def source_links(page):
    """The names that a page's links to a source archive point at, with
    their texts."""
    return ARCHIVE_LINK.findall(page)


def site_archive(folder):
    """The site's source archive: its one quorvel-*.tar.xz."""
    found = sorted(n for n in os.listdir(folder) if SOURCE_ARCHIVE.fullmatch(n))
    if len(found) != 1:
        raise Failure("the site %s holds %s, not one source archive quorvel-*.tar.xz" % (
            folder, found or "none"))
    return found[0]


# -- the page in a browser -----------------------------------------------------------

def ready(browser, what):
    """Waits until the page's core has loaded (the document's data-quorvel
    "ready"); a page that ended fails with what it says."""
    seen = {}

    def done():
        seen["state"] = browser.evaluate("document.documentElement.dataset.quorvel || null")
        return seen["state"] in ENDED + ("ready",)
    try:
        wait_until("%s: the page to be ready" % what, done, timeout=browsers.LOAD_DEADLINE,
                   interval=0.1)
    except Timeout:
        pass
    if seen.get("state") != "ready":
        raise Failure("%s: the page is not ready: its data-quorvel is %r, it says %r" % (
            what, seen.get("state"), browser.evaluate(
                "document.getElementById('messaggio') ? "
                "document.getElementById('messaggio').textContent : "
                "(document.body ? document.body.innerText.slice(-300) : '')")))


def outcome(browser, what, body, timeout=browsers.LOAD_DEADLINE):
    """The value of an async function's body run in the page: the engines'
    drivers do not all wait for a promise, so the page keeps the outcome and
    the test reads it."""
    browser.script(
        "(window.quorvelOutcome = undefined, (async function () {%s})().then("
        "function (v) { window.quorvelOutcome = {value: v}; }, "
        "function (e) { window.quorvelOutcome = {error: String(e && e.stack || e)}; }), 0)"
        % body)
    result = wait_until(what, lambda: browser.evaluate(
        "window.quorvelOutcome === undefined ? null : window.quorvelOutcome"), timeout=timeout)
    if "error" in result:
        raise Failure("%s: the page threw %s" % (what, result["error"]))
    return result["value"]


def worked_example():
    """The worked example of the shared cases: (inputs, results with a
    point for the decimal separator)."""
    case = table.worked_example()
    return case["inputs"], case["results"]


def calculate(browser, what):
    """The worked example through the page's own fields and button; the
    results written with the decimal separator of the browser's language."""
    separator = browser.evaluate(
        "new Intl.NumberFormat(navigator.language).formatToParts(1.5)"
        ".find(function (p) { return p.type === 'decimal'; }).value")
    inputs, results = worked_example()
    wanted = {k: v.replace(".", separator) for k, v in results.items()}
    got = browser.evaluate(
        "(function () { const inputs = %s; Object.keys(inputs).forEach(function (id) {"
        " document.getElementById(id).value = inputs[id]; });"
        " document.getElementById('Command1').click();"
        " const out = {}; %s.forEach(function (id) { out[id] = document.getElementById(id).value; });"
        " const box = document.getElementById('ShowMessage');"
        " if (box.open) { out.message = document.getElementById('ShowMessage-testo').textContent;"
        " box.close(); }"
        " return out; })()" % (json.dumps(inputs), json.dumps(sorted(wanted))))
    if got != wanted:
        raise Failure("%s: Calcola gave %s, not %s" % (what, got, wanted))
