# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""Two releases of the page, as a visitor of a real server meets them, in one
browser engine headed on Xvfb, each visitor with a profile never used:

- the first release is the built site, made again here by the build's own
  step (packaging/web/site.cmake) from the same files, and checked to be
  the same bytes; the second is made by that step from the same files with
  one line added to the page's script, as a release differs from the last;
  in each, every file that need not keep its name is named by its digest,
  and the worker lists every file with its sha256;
- each is served from 127.0.0.1 under two kinds of caching headers: a
  publisher's (names that carry their digest kept for a year, the rest
  revalidated), and a plain server's that lets the browser keep every file
  for a day, index.html and sw.js too;
- a visitor has the first release offline, then comes back online once,
  with the second on the server: the second's install asks the server only
  for what is new or keeps its name (the rest the visitor has); from the
  next load on, every file the page uses is the second's, online and
  offline; Calcola works offline; Cache Storage holds the second release
  alone, every file of it with its sha256, and nothing of the first;
- the second's install takes the files it shares with the first from the
  first's cache, not from the browser's HTTP cache: under a host that lets
  the browser keep nothing it still asks only for what is new or keeps its
  name (WebKitGTK gives up on its HTTP cache when a read from its disk
  takes longer than 1.5 s, and fetches every such file again);
- a visitor on licenze.html when the second release comes (which installs
  and waits there) is handed the second release by the page's next load;
- a second release whose new file breaks off midway leaves the first one
  in use, online and offline, and no cache of the second behind;
- the console says nothing but that the network failed (offline, a file
  broken off).
"""

import json
import os
import re
import time

import pytest

from harness import browsers, site
from harness.browsers import started
from harness.site import POLICIES
from harness.process import Failure, Timeout, wait_until

pytestmark = pytest.mark.x11(size=(1280, 1024))
LANGUAGE = "it-IT"
# What the second release adds to the page's script: one line.
CHANGE = "\n// The next release.\nwindow.quorvelRelease = \"next\";\n"
NETWORK_FAILURE = re.compile(r"Connection refused|Could not connect|Failed to fetch|NetworkError|"
                             r"net::ERR_|network error", re.I)
UPDATE_DEADLINE = 90.0  # the second release fetched, checked and in use, on a busy machine

# What the page holds: its workers, its caches (with the sha256 of each
# entry when CONTENTS), what it asked for since its load, and the names its
# document uses.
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


# Kept in the page before its own scripts: its registration's workers once
# register() resolves, and each message it sends a worker, with the time.
HANDOVER_LOG = r"""
 if (typeof ServiceWorkerContainer !== "undefined") {
  window.quorvelHandover = [];
  const log = function (what) {
    window.quorvelHandover.push([Math.round(performance.now()), what]);
  };
  const register = ServiceWorkerContainer.prototype.register;
  ServiceWorkerContainer.prototype.register = function () {
    return register.apply(this, arguments).then(function (r) {
      log("registered: installing " + (r.installing && r.installing.state) + ", waiting " +
          (r.waiting && r.waiting.state) + ", active " + (r.active && r.active.state));
      return r;
    });
  };
  const post = ServiceWorker.prototype.postMessage;
  ServiceWorker.prototype.postMessage = function (message) {
    log("sent " + JSON.stringify(message) + " to a worker " + this.state);
    return post.apply(this, arguments);
  };
  window.addEventListener("load", function () { log("load"); });
 }
"""


class Releases:
    def __init__(self, first, second):
        self.first, self.second = first, second

    def other(self, release):
        return self.second if release is self.first else self.first


@pytest.fixture(scope="module")
def releases(build, module_scratch):
    """The two releases, made by site.cmake; the first must be the built
    site, byte for byte."""
    recipe = site.read_recipe(build.path("QUORVEL_WEB_SITE_RECIPE"))
    with open(site.page_script(recipe), encoding="utf-8") as f:
        script = f.read()
    changed = os.path.join(module_scratch, "next", "page.js")
    os.makedirs(os.path.dirname(changed))
    with open(changed, "w", encoding="utf-8") as f:
        f.write(script + CHANGE)
    # A release a day after the last, as dated by their zips.
    released = int(time.time()) - 7 * 86400
    first = site.make_site(recipe, os.path.join(module_scratch, "first"), released)
    second = site.make_site(recipe, os.path.join(module_scratch, "second"), released + 86400,
                            script=changed)
    built = site.Release(os.path.realpath(build.path("QUORVEL_WEB_SITE")))
    if built.files != first.files:
        raise Failure("site.cmake from the recipe made %s, not the built site's %s" % (
            sorted(first.files.items()), sorted(built.files.items())))
    return Releases(first, second)


def test_two_releases(releases):
    """Each release whole in its worker's list and named by its digests; the
    second another release, with a new page script."""
    for release in (releases.first, releases.second):
        release.check_listing()
        site.check_names(release.folder)
    new = sorted(set(releases.second.files) - set(releases.first.files))
    assert releases.first.cache != releases.second.cache and \
        any(n.startswith("page.") for n in new), \
        "the second release is not another: caches %s, %s; new files %s" % (
            releases.first.cache, releases.second.cache, new)


class Visitor:
    """One browser with a profile never used, on the page of the host."""

    def __init__(self, browser, host, releases):
        self.browser = browser
        self.host = host
        self.releases = releases
        self.last = None

    def state(self, what, contents=False):
        return site.outcome(self.browser, what, STATE % json.dumps(contents))

    def load(self, what, first=False):
        if first:
            self.browser.open(self.host.url)
        else:
            self.browser.reload()
        site.ready(self.browser, what)

    def go(self, what, name):
        """To another page of the site, as a link takes the visitor."""
        url = self.host.url + name
        self.browser.script("(window.quorvelLeft = true, location.href = %s, 0)" % json.dumps(url))
        wait_until("%s: %s loaded" % (what, name), lambda: self.browser.evaluate(
            "!window.quorvelLeft && location.href == %s && document.readyState == 'complete'"
            % json.dumps(url)), timeout=browsers.LOAD_DEADLINE, interval=0.1)

    def check_release(self, what, release):
        """The page in use is `release` whole: its document names the
        release's files, it asked for nothing else, and the one cache is the
        release's, every file in it with the release's bytes."""
        other = self.releases.other(release)
        state = self.state(what + ": the page's files and caches", contents=True)
        assert sorted(set(state["named"])) == release.named, \
            "%s: the page's document names %s, not %s's %s" % (
                what, state["named"], release.folder, release.named)
        foreign = sorted(set(a for a in state["asked"] if a not in release.files and a != "./"))
        assert not foreign, "%s: the page asked for %s, which are not files of %s (the other " \
            "release's: %s)" % (what, foreign, release.folder,
                                [f for f in foreign if f in other.files])
        for needed in ("page.", "quorvel-core."):
            assert any(a.startswith(needed) for a in state["asked"]), \
                "%s: the page asked for no %s file: %s" % (what, needed, state["asked"])
        wanted = "next" if release is self.releases.second else None
        assert state["release"] == wanted, "%s: the page's script says release %r" % (
            what, state["release"])
        self.check_caches(what, state, release)

    def check_in_use(self, what, release):
        """A load of the page: it is `release` whole, and Calcola works."""
        self.load(what)
        self.check_release(what, release)
        site.calculate(self.browser, what)

    @staticmethod
    def check_caches(what, state, release):
        assert list(state["caches"]) == [release.cache], \
            "%s: Cache Storage holds %s, not %s alone" % (
                what, sorted(state["caches"]), release.cache)
        cached = state["caches"][release.cache]
        wrong = sorted(n for n in set(cached) | set(release.listed)
                       if cached.get(n) != release.listed.get(n))
        assert not wrong, "%s: the cache %s differs from its release in %s (cached %s)" % (
            what, release.cache, wrong, {n: cached.get(n) for n in wrong})

    def wait_taken_over(self, what, release):
        def taken():
            state = self.state(what + ": the workers")
            self.last = state
            return state["controlled"] and state["installing"] is None and \
                state["waiting"] is None and list(state["caches"]) == [release.cache]
        self.last = None
        try:
            wait_until(what, taken, timeout=UPDATE_DEADLINE, interval=0.25)
        except Timeout as e:
            last = self.last or {}
            raise Failure("%s (workers: installing %s, waiting %s, active %s; caches %s; the "
                          "server was asked for %s)" % (
                              e, last.get("installing"), last.get("waiting"), last.get("active"),
                              sorted(last.get("caches", {})), self.host.requests()))

    def first_release_kept(self, what, policy):
        """The visitor's first visit, with the first release on the host:
        kept for offline once its worker has taken over."""
        self.host.serve(self.releases.first, policy)
        self.load("%s, first visit" % what, first=True)
        self.wait_taken_over("%s, the first release kept for offline" % what,
                             self.releases.first)

    def check_console(self):
        errors = self.browser.errors()
        unexpected = [e for e in errors if not NETWORK_FAILURE.search(e)]
        assert not unexpected, "the console shows %s" % " | ".join(unexpected)


@pytest.fixture
def visitor(engine, x11, scratch, release_host, releases):
    """A browser of the test's engine with a new profile on the module's
    display: a visitor's first visit. Stopped at the end; a failure if any
    of its processes had to be ended."""
    with started(engine, x11.env, scratch, LANGUAGE) as browser:
        yield Visitor(browser, release_host, releases)


def fetched_again(host, releases):
    """The names the host was asked for that the browser keeps already:
    named by a digest, and the same in both releases."""
    kept = set(releases.first.files) & set(releases.second.files)
    return sorted(set(n for n in host.requests() if n in kept and not site.keeps_its_name(n)))


def check_fetched_only_new(what, host, releases):
    again = fetched_again(host, releases)
    assert not again, "%s: the second release's install asked the server again for %s, which " \
        "the browser keeps (the same names in both releases); it asked for %s" % (
            what, again, host.requests())


@pytest.mark.parametrize("policy", sorted(set(POLICIES) - {"no-store"}))
def test_second_release_takes_over_whole(visitor, releases, policy):
    first, second, host = releases.first, releases.second, visitor.host
    what = "%s headers" % policy
    visitor.first_release_kept(what, policy)
    visitor.load("%s, second visit" % what)
    visitor.check_release("%s, second visit" % what, first)
    host.stop()
    visitor.load("%s, offline" % what)
    visitor.check_release("%s, offline" % what, first)

    host.serve(second, policy)
    visitor.load("%s, back online with the second release on the server" % what)
    visitor.wait_taken_over("%s, the second release to take over" % what, second)
    check_fetched_only_new(what, host, releases)
    visitor.check_in_use("%s, the next load online" % what, second)
    host.stop()
    visitor.check_in_use("%s, the next load offline" % what, second)
    visitor.check_console()


def test_update_without_the_http_cache_downloads_only_what_is_new(visitor, releases):
    """The fault of an install that relied on the browser's HTTP cache for
    the files both releases share: whenever the browser had dropped them,
    or gave up reading them, the visitor downloaded the whole page again.
    Under a host that lets the browser keep nothing, the second release's
    install asks only for what is new or keeps its name, and is whole."""
    second, host = releases.second, visitor.host
    what = "a host that lets the browser keep nothing"
    visitor.first_release_kept(what, "no-store")
    host.serve(second, "no-store")
    visitor.load("%s, the visit that meets the second release" % what)
    visitor.wait_taken_over("%s, the second release to take over" % what, second)
    check_fetched_only_new(what, host, releases)
    visitor.check_in_use("%s, the next load" % what, second)
    visitor.check_console()


def test_release_waiting_on_another_page_is_handed_over(engine, visitor, releases):
    """The second release comes while the visitor is on licenze.html, which
    does not hand over: it installs and waits there; the page's next load
    hands over to it, and the load after is the second release's."""
    first, second, host = releases.first, releases.second, visitor.host
    what = "the second release met on %s" % site.NOTICES_PAGE
    visitor.first_release_kept(what, "publisher")
    host.serve(second, "publisher")
    visitor.go(what, site.NOTICES_PAGE)
    # The browser checks for a new release on its own at the navigation.

    def waiting():
        state = visitor.state("%s: the workers" % what)
        return state if state["waiting"] == "installed" and state["active"] == "activated" \
            else None
    state = wait_until("%s: the second release installed and waiting" % what, waiting,
                       timeout=UPDATE_DEADLINE, interval=0.25)
    assert sorted(state["caches"]) == sorted([first.cache, second.cache]), \
        "%s: Cache Storage holds %s while the second waits" % (what, sorted(state["caches"]))
    # What the page does with the waiting worker, for the test and a
    # failure's report: what its registration held once registered, and what
    # it sent.
    visitor.browser.preload(HANDOVER_LOG)
    visitor.go(what, "")
    site.ready(visitor.browser, "%s, the page again" % what)
    wait_until("%s: the page to send the waiting worker \"activate\"" % what,
               lambda: any(e[1].startswith('sent "activate"') for e in
                           visitor.browser.evaluate("window.quorvelHandover || []")),
               timeout=UPDATE_DEADLINE, interval=0.25)
    if engine == "chromium":
        # Chromium lets a worker that skips waiting take over only once it
        # has stopped the worker in use. It stops an idle worker, but not one
        # that DevTools is attached to, as chromedriver is to every worker,
        # unless the skip came while that one was running (it then stops it
        # at once): about one run in six it did not, and the second release
        # stayed waiting past the deadline. The test stops the worker in use,
        # as Chromium stops an idle one.
        visitor.browser.stop_active_service_worker(visitor.host.url)
    try:
        visitor.wait_taken_over("%s, the waiting release to take over" % what, second)
    except Failure as e:
        raise Failure("%s; the page: %s" % (e, visitor.browser.evaluate(
            "window.quorvelHandover || null")))
    visitor.check_in_use("%s, the next load" % what, second)
    visitor.check_console()


def test_broken_update_leaves_the_first_in_use(visitor, releases):
    first, second, host = releases.first, releases.second, visitor.host
    # The file that is new in the second release: the others the browser
    # may have already, as it may keep them for a year.
    broken = next(name for name in second.files if name not in first.files)
    what = "a second release whose %s breaks off" % broken
    visitor.first_release_kept(what, "publisher")
    host.serve(second, "publisher", broken=broken)
    visitor.load("%s: the visit that meets it" % what)

    def tried():
        state = visitor.state(what + ": the workers")
        return state if broken in host.requests() and state["installing"] is None else None
    wait_until("%s: the second release's install to be tried and to end" % what, tried,
               timeout=UPDATE_DEADLINE, interval=0.25)
    state = visitor.state(what + ": the caches", contents=True)
    assert not state["waiting"] and state["active"] == "activated", \
        "%s: the workers are waiting %s, active %s" % (what, state["waiting"], state["active"])
    visitor.check_caches("%s: after the install failed" % what, state, first)
    visitor.check_in_use("%s: the next load" % what, first)
    host.stop()
    visitor.check_in_use("%s: offline" % what, first)
    visitor.check_console()
