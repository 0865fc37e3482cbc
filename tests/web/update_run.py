# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""Two releases of the page, as a visitor of a real server meets them, in one
browser engine headed on Xvfb:

- the first release is the built site, made again here by the build's own
  step (packaging/web/site.cmake) from the same files, and checked to be
  the same bytes; the second is made by that step from the same files with
  one line added to the page's script, as a release differs from the last;
- each is served from 127.0.0.1 under two kinds of caching headers: a
  publisher's (names that carry their digest kept for a year, the rest
  revalidated: packaging/web's configurations), and a plain server's that
  lets the browser keep every file for a day, index.html and sw.js too;
- a visitor has the first release offline, then comes back online once,
  with the second on the server: from the next load on, every file the
  page uses is the second's, online and offline; Calcola works offline;
  Cache Storage holds the second release alone, every file of it with its
  sha256, and nothing of the first;
- a second release whose new file breaks off midway leaves the first one
  in use, online and offline, and no cache of the second behind.

Usage: update_run.py [--worker SW_JS_IN] ENGINE SITE RECIPE
SITE is the built site; RECIPE the build's arguments for site.cmake, one
per line (tests/web/CMakeLists.txt writes it). --worker builds both releases
with another service worker (to show that the checks fail on a faulty one);
the built site is then not compared.
Exit status: 0 passed, 1 failed, 77 when Xvfb cannot start here.
"""

import argparse
import functools
import hashlib
import json
import os
import re
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.realpath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "outside"))
from outside import (WINDOW_CASES, Display, Failure, Report, run_to_end,  # noqa: E402
                     wait_until, window_cases)
import browsers  # noqa: E402
import serving  # noqa: E402

LANGUAGE = "it-IT"
NAMED_BY_DIGEST = re.compile(r"\.[0-9a-f]{16}\.[a-z0-9]+$")
# What the second release adds to the page's script: one line.
CHANGE = "\n// The next release.\nwindow.quorvelRelease = \"next\";\n"
WORKED_EXAMPLE = "worked example, 6 dB"  # of the shared cases
NETWORK_FAILURE = re.compile(r"Connection refused|Could not connect|Failed to fetch|NetworkError|"
                             r"net::ERR_|network error", re.I)
UPDATE_DEADLINE = 90.0  # the second release fetched, checked and in use, on a busy machine
POLICIES = {
    "publisher": lambda name: "public, max-age=31536000, immutable"
    if NAMED_BY_DIGEST.search(name) else "no-cache",
    "plain": lambda name: "max-age=86400",
}


# -- the two releases ------------------------------------------------------------

class Release:
    """A site folder: its files and their digests, and what its service
    worker says of it."""

    def __init__(self, folder):
        self.folder = folder
        self.files = {}
        for name in sorted(os.listdir(folder)):
            with open(os.path.join(folder, name), "rb") as f:
                self.files[name] = hashlib.sha256(f.read()).hexdigest()
        with open(os.path.join(folder, "sw.js"), encoding="utf-8") as f:
            worker = f.read()
        self.cache = re.search(r'const CACHE = "([^"]+)"', worker).group(1)
        self.listed = dict(re.findall(r'^  "([^"]+)": "([0-9a-f]{64})",$', worker, re.M))
        with open(os.path.join(folder, "index.html"), encoding="utf-8") as f:
            self.named = sorted(set(references(f.read())))

    def check_listing(self, what):
        """The worker lists every file of the release but itself and the
        source archive (which a visitor downloads; the page does not need it
        offline), and "./", each with the sha256 of its bytes."""
        wanted = {name: digest for name, digest in self.files.items()
                  if name != "sw.js" and not name.endswith(".tar.xz")}
        wanted["./"] = self.files["index.html"]
        if self.listed != wanted:
            raise Failure("%s: the service worker lists %s, not the site's files %s" % (
                what, sorted(self.listed.items()), sorted(wanted.items())))


def references(html):
    """The names a page's HTML asks for (src, href, srcset, data-core,
    data-wasm), in order."""
    names = []
    for attribute, value in re.findall(r'\b(src|href|srcset|data-core|data-wasm)="([^"]*)"', html):
        parts = [part.split()[0] for part in value.split(",")] if attribute == "srcset" else [value]
        names += [part for part in parts if part and "/" not in part and ":" not in part]
    return names


def make_site(recipe, folder, released, page_script=None, worker=None):
    """The build's own step, site.cmake, with its arguments from the
    recipe; the page's script or the worker's template replaced if given.
    Its files are dated `released`, as the zip's are with a release's time:
    servers date them so (Last-Modified, and nginx's ETag)."""
    arguments = []
    for line in recipe:
        if line.startswith("-DFILES=") and page_script:
            files = line[len("-DFILES="):].split("|")
            swapped = [page_script if os.path.basename(f) == "page.js" else f for f in files]
            if swapped == files:
                raise Failure("the recipe names no page.js: %s" % line)
            line = "-DFILES=" + "|".join(swapped)
        if line.startswith("-DSOURCE=") and worker:
            line = "-DSOURCE=" + os.path.dirname(worker)
        arguments.append(line)
    arguments = [line.replace("-DSITE=@SITE@", "-DSITE=" + folder) for line in arguments]
    result = subprocess.run(["cmake"] + arguments, capture_output=True, text=True, timeout=120)
    if result.returncode != 0:
        raise Failure("site.cmake failed for %s: %s" % (folder, result.stderr[-1500:]))
    for name in os.listdir(folder):
        os.utime(os.path.join(folder, name), (released, released))
    return Release(folder)


# -- the server --------------------------------------------------------------------

class Handler(serving.Handler):
    """A release's files with the host's caching headers; the broken file,
    if any, stops halfway through its bytes."""

    def end_headers(self):
        name = self.path.split("?")[0].rsplit("/", 1)[-1] or "index.html"
        self.send_header("Cache-Control", POLICIES[self.server.policy](name))
        super().end_headers()

    def do_GET(self):
        name = self.path.split("?")[0].rsplit("/", 1)[-1]
        self.server.requests.append(name)
        if name and name == self.server.broken:
            with open(os.path.join(self.server.site, name), "rb") as f:
                body = f.read()
            self.send_response(200)
            self.send_header("Content-Type", self.guess_type(name))
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body[:len(body) // 2])
            self.wfile.flush()
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        super().do_GET()


class Host:
    """One address, 127.0.0.1 on a port of its own, that serves one release
    at a time, or nothing (the visitor offline: the port closed)."""

    def __init__(self):
        self.port = 0
        self.server = None

    @property
    def url(self):
        return "http://127.0.0.1:%d/" % self.port

    def serve(self, release, policy, broken=None):
        self.stop()
        self.server = serving.Server(functools.partial(Handler, directory=release.folder),
                                     self.port)
        self.server.site, self.server.policy, self.server.broken = release.folder, policy, broken
        self.server.requests = []
        self.port = self.server.port

    def requests(self):
        return list(self.server.requests) if self.server else []

    def stop(self):
        if self.server:
            self.server.stop()
            self.server = None


# -- the visitor -------------------------------------------------------------------

# What the page holds: its workers, its caches with the sha256 of each
# entry, what it asked for since its load, and the names its document uses.
STATE = r"""
  const CONTENTS = %s;
  const hex = function (buffer) {
    return Array.from(new Uint8Array(buffer), function (b) {
      return b.toString(16).padStart(2, "0"); }).join("");
  };
  const registration = await navigator.serviceWorker.getRegistration();
  const worker = function (w) { return w ? w.state : null; };
  const caches_ = {};
  for (const name of await caches.keys()) {
    caches_[name] = null;
    // caches.open makes anew a cache that a worker has just dropped: only
    // once the workers are still.
    if (!CONTENTS) continue;
    const cache = await caches.open(name);
    const entries = {};
    for (const request of await cache.keys()) {
      const response = await cache.match(request);
      const path = new URL(request.url).pathname.slice(1) || "./";
      entries[path] = hex(await crypto.subtle.digest("SHA-256", await response.arrayBuffer()));
    }
    caches_[name] = entries;
  }
  const named = [];
  @ELEMENTS@(document, "[src],[href],[srcset],[data-core],[data-wasm]").forEach(function (e) {
    ["src", "href", "data-core", "data-wasm"].forEach(function (a) {
      if (e.hasAttribute(a)) named.push(e.getAttribute(a));
    });
    if (e.hasAttribute("srcset")) e.getAttribute("srcset").split(",").forEach(function (p) {
      named.push(p.trim().split(/\s+/)[0]);
    });
  });
  return {
    state: document.documentElement.dataset.quorvel,
    controlled: !!navigator.serviceWorker.controller,
    installing: registration ? worker(registration.installing) : null,
    waiting: registration ? worker(registration.waiting) : null,
    active: registration ? worker(registration.active) : null,
    caches: caches_,
    asked: performance.getEntriesByType("resource").map(function (entry) {
      return new URL(entry.name).pathname.slice(1) || "./";
    }),
    named: named.filter(function (n) { return n.indexOf("/") < 0 && n.indexOf(":") < 0; }),
    release: window.quorvelRelease || null,
  };
""".replace("@ELEMENTS@", browsers.ELEMENTS)


class Run:
    def __init__(self, args):
        self.args = args
        self.scratch = tempfile.mkdtemp(prefix="quorvel-update-run-")
        os.chmod(self.scratch, 0o700)
        self.display = Display(self.scratch, size=(1280, 1024))
        self.report = Report(self.display)
        self.host = Host()
        self.browser = None
        self.mark = self.scratch
        self.visitors = 0

    def ok(self, text):
        self.report.ok(text)

    # -- the page's side --

    def page(self, what, body=None, timeout=browsers.LOAD_DEADLINE, contents=False):
        """The value of an async function's body run in the page: the
        engines' drivers do not all wait for a promise, so the page keeps
        the outcome and the test reads it."""
        body = body or STATE % json.dumps(contents)
        self.browser.script(
            "(window.quorvelOutcome = undefined, (async function () {%s})().then("
            "function (v) { window.quorvelOutcome = {value: v}; }, "
            "function (e) { window.quorvelOutcome = {error: String(e && e.stack || e)}; }), 0)"
            % body)
        outcome = wait_until(what, lambda: self.browser.evaluate(
            "window.quorvelOutcome === undefined ? null : window.quorvelOutcome"), timeout=timeout)
        if "error" in outcome:
            raise Failure("%s: the page threw %s" % (what, outcome["error"]))
        return outcome["value"]

    def wait_ready(self, what):
        wait_until("%s: the page ready" % what, lambda: self.browser.evaluate(
            "document.documentElement.dataset.quorvel") in ("ready", "failed", "stopped"),
            timeout=browsers.LOAD_DEADLINE, interval=0.1)
        state = self.browser.evaluate("document.documentElement.dataset.quorvel")
        if state != "ready":
            line = self.browser.evaluate("document.getElementById('messaggio').textContent")
            raise Failure("%s: the page is %s: %r" % (what, state, line))

    def load(self, what, first=False):
        if first:
            self.browser.open(self.host.url)
        else:
            self.browser.reload()
        self.wait_ready(what)

    def calculate(self, what):
        """The worked example through the page's own fields and button; the
        results written with the decimal separator of the browser's
        language."""
        separator = self.browser.evaluate(
            "new Intl.NumberFormat(navigator.language).formatToParts(1.5)"
            ".find(function (p) { return p.type === 'decimal'; }).value")
        case = {case["name"]: case for case in window_cases()}.get(WORKED_EXAMPLE)
        if not case or "results" not in case:
            raise Failure("%s has no design %r" % (WINDOW_CASES, WORKED_EXAMPLE))
        inputs = case["inputs"]
        wanted = {k: v.replace(".", separator) for k, v in case["results"].items()}
        got = self.browser.evaluate(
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

    def check_release(self, what, release, other):
        """The page in use is `release` whole: its document names the
        release's files, it asked for nothing else, and the one cache is the
        release's, every file in it with the release's bytes."""
        state = self.page(what + ": the page's files and caches", contents=True)
        if sorted(set(state["named"])) != release.named:
            raise Failure("%s: the page's document names %s, not %s's %s" % (
                what, state["named"], release.folder, release.named))
        foreign = sorted(set(a for a in state["asked"] if a not in release.files and a != "./"))
        if foreign:
            raise Failure("%s: the page asked for %s, which are not files of %s (the other "
                          "release's: %s)" % (what, foreign, release.folder,
                                              [f for f in foreign if f in other.files]))
        for needed in ("page.", "quorvel-core."):
            if not any(a.startswith(needed) for a in state["asked"]):
                raise Failure("%s: the page asked for no %s file: %s" % (
                    what, needed, state["asked"]))
        if state["release"] != ("next" if release is self.second else None):
            raise Failure("%s: the page's script says release %r" % (what, state["release"]))
        self.check_caches(what, state, release)
        return state

    def check_caches(self, what, state, release):
        if list(state["caches"]) != [release.cache]:
            raise Failure("%s: Cache Storage holds %s, not %s alone" % (
                what, sorted(state["caches"]), release.cache))
        if state["caches"][release.cache] != release.listed:
            cached = state["caches"][release.cache]
            wrong = sorted(n for n in set(cached) | set(release.listed)
                           if cached.get(n) != release.listed.get(n))
            raise Failure("%s: the cache %s differs from its release in %s (cached %s)" % (
                what, release.cache, wrong, {n: cached.get(n) for n in wrong}))

    # -- the visits --

    def new_visitor(self, engine):
        """A browser with a profile never used: a visitor's first visit."""
        if self.browser:
            self.browser.stop()
        self.visitors += 1
        scratch = os.path.join(self.scratch, "visitor-%d" % self.visitors)
        os.makedirs(scratch)
        self.browser = engine(dict(self.display.env, **{browsers.MARK: self.mark}), scratch,
                              LANGUAGE)
        self.browser.start()

    def wait_taken_over(self, what, release):
        def taken():
            state = self.page(what + ": the workers")
            done = state["controlled"] and state["installing"] is None and \
                state["waiting"] is None and list(state["caches"]) == [release.cache]
            self.last = state
            return state if done else None
        self.last = None
        try:
            return wait_until(what, taken, timeout=UPDATE_DEADLINE, interval=0.25)
        except Failure as e:
            last = self.last or {}
            raise Failure("%s (workers: installing %s, waiting %s, active %s; caches %s; the "
                          "server was asked for %s)" % (
                              e, last.get("installing"), last.get("waiting"), last.get("active"),
                              sorted(last.get("caches", {})), self.host.requests()))

    def update(self, engine, policy):
        first, second = self.first, self.second
        what = "%s headers" % policy
        self.new_visitor(engine)
        self.host.serve(first, policy)
        self.load("%s, first visit" % what, first=True)
        self.wait_taken_over("%s, the first release kept for offline" % what, first)
        self.load("%s, second visit" % what)
        self.check_release("%s, second visit" % what, first, second)
        self.host.stop()
        self.load("%s, offline" % what)
        self.check_release("%s, offline" % what, first, second)
        self.ok("%s: the first release in use online and offline" % what)

        self.host.serve(second, policy)
        self.load("%s, back online with the second release on the server" % what)
        self.wait_taken_over("%s, the second release to take over" % what, second)
        self.ok("%s: back online once, the second release took over" % what)
        self.load("%s, the next load online" % what)
        self.check_release("%s, the next load online" % what, second, first)
        self.calculate("%s, the next load online" % what)
        self.host.stop()
        self.load("%s, the next load offline" % what)
        self.check_release("%s, the next load offline" % what, second, first)
        self.calculate("%s, the next load offline" % what)
        self.ok("%s: from then on every file is the second release's, online and offline; "
                "Calcola works offline; only the second release's cache is left" % what)

    def broken_update(self, engine):
        first, second = self.first, self.second
        # The file that is new in the second release: the others the browser
        # may have already, as it may keep them for a year.
        broken = next(name for name in second.files if name not in first.files)
        what = "a second release whose %s breaks off" % broken
        self.new_visitor(engine)
        self.host.serve(first, "publisher")
        self.load("%s: first visit" % what, first=True)
        self.wait_taken_over("%s: the first release kept" % what, first)
        self.host.serve(second, "publisher", broken=broken)
        self.load("%s: the visit that meets it" % what)

        def tried():
            state = self.page(what + ": the workers")
            return state if broken in self.host.requests() and state["installing"] is None \
                else None
        state = wait_until("%s: the second release's install to be tried and to end" % what,
                           tried, timeout=UPDATE_DEADLINE, interval=0.25)
        state = self.page(what + ": the caches", contents=True)
        if state["waiting"] or state["active"] != "activated":
            raise Failure("%s: the workers are waiting %s, active %s" % (
                what, state["waiting"], state["active"]))
        self.check_caches("%s: after the install failed" % what, state, first)
        self.load("%s: the next load" % what)
        self.check_release("%s: the next load" % what, first, second)
        self.calculate("%s: the next load" % what)
        self.host.stop()
        self.load("%s: offline" % what)
        self.check_release("%s: offline" % what, first, second)
        self.calculate("%s: offline" % what)
        self.ok("%s: the first release still in use, online and offline, and no cache of the "
                "second left" % what)

    def main(self):
        started = time.monotonic()
        engine = browsers.ENGINES[self.args.engine]
        with open(self.args.recipe, encoding="utf-8") as f:
            recipe = [line for line in f.read().splitlines() if line]
        with open(self.page_source(recipe), encoding="utf-8") as f:
            script = f.read()
        changed = os.path.join(self.scratch, "next", "page.js")
        os.makedirs(os.path.dirname(changed))
        with open(changed, "w", encoding="utf-8") as f:
            f.write(script + CHANGE)
        worker = os.path.realpath(self.args.worker) if self.args.worker else None
        # A release a day after the last, as dated by their zips.
        released = int(time.time()) - 7 * 86400
        self.first = make_site(recipe, os.path.join(self.scratch, "first"), released,
                               worker=worker)
        self.second = make_site(recipe, os.path.join(self.scratch, "second"), released + 86400,
                                page_script=changed, worker=worker)
        if not worker:
            built = Release(os.path.realpath(self.args.site))
            if built.files != self.first.files:
                raise Failure("site.cmake from the recipe made %s, not the built site's %s" % (
                    sorted(self.first.files.items()), sorted(built.files.items())))
        for release in (self.first, self.second):
            release.check_listing(release.folder)
        changed_names = sorted(set(self.second.files) - set(self.first.files))
        if self.first.cache == self.second.cache or not any(
                n.startswith("page.") for n in changed_names):
            raise Failure("the second release is not another: caches %s, %s; new files %s" % (
                self.first.cache, self.second.cache, changed_names))
        self.ok("two releases: %s and %s, which differ in %s" % (
            self.first.cache, self.second.cache, changed_names))

        self.display.start()
        for policy in POLICIES:
            self.update(engine, policy)
        self.broken_update(engine)
        # The visitor was offline, and a file broke off: the console may say
        # that the network failed, and nothing else.
        errors = self.browser.errors()
        print("the console: %s" % (" | ".join(errors) or "nothing"))
        unexpected = [e for e in errors if not NETWORK_FAILURE.search(e)]
        if unexpected:
            raise Failure("the console shows %s" % " | ".join(unexpected))
        print("update run: %d checks passed in %.1f s" % (self.report.checks,
                                                          time.monotonic() - started))

    @staticmethod
    def page_source(recipe):
        for line in recipe:
            if line.startswith("-DFILES="):
                for f in line[len("-DFILES="):].split("|"):
                    if os.path.basename(f) == "page.js":
                        return f
        raise Failure("the recipe names no page.js")

    def stop(self):
        browsers.end_run(self.mark, self.scratch, [self.browser], [self.host], [self.display])


def parse():
    parser = argparse.ArgumentParser(description="Two releases of Quorvel's page, updated.")
    parser.add_argument("engine", choices=sorted(browsers.ENGINES), metavar="ENGINE")
    parser.add_argument("site", metavar="SITE", help="the built site")
    parser.add_argument("recipe", metavar="RECIPE", help="site.cmake's arguments, one a line")
    parser.add_argument("--worker", metavar="SW_JS_IN", help="another service worker template")
    return parser.parse_args()


def main():
    return run_to_end(Run(parse()), "update run")


if __name__ == "__main__":
    sys.exit(main())
