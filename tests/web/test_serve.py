# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""The site behind a real web server, Debian's nginx or Caddy, run from the
configuration this project ships for it (packaging/web/) with only the
lines a publisher changes changed: the address, the sub-path (SUB_PATH, two
levels deep, not the shipped one) and the folder (a copy of the site, with
a few probe files beside the site's). Asked directly and as a proxy asks
(an https proxy in front, its Via and X-Forwarded-* headers):

- every file of the site, the folder itself, the probes: status 200, the
  type of its kind with utf-8 on text, Cache-Control immutable for every
  file but those that keep their name (index.html, sw.js, the documents,
  the source archive), which must then carry the first 16 hex digits of
  their sha256, and no-cache for those; the page's Content-Security-Policy
  with frame-ancestors 'none', nosniff and no referrer, each once; asked
  again as a browser does (If-None-Match, If-Modified-Since): 304 with the
  same headers;
- what the site does not hold: 404, never the page, never kept;
- the sub-path without its slash: 301 to the folder, at the address the
  visitor used, behind an https proxy too;
- compression: without Accept-Encoding the site's bytes; with gzip, the
  text files and the WebAssembly gzipped (Vary: Accept-Encoding) to exactly
  the site's bytes, through a proxy too; images and fonts as they are;
- licenze.html's links to the source archive answer with its bytes;
- Chromium, headless, under it-IT, opens the page there: the core loads,
  the worked example typed and "Calcola" clicked shows the results with
  the decimal comma; the service worker installs (it checks the sha256 of
  every file as served) and controls the page from the sub-path after a
  reload; the console shows no error or warning.
"""

import gzip
import hashlib
import http.client
import json
import os
import shutil
import urllib.parse

import pytest
from selenium.webdriver.common.by import By

from harness import site
from harness.browsers import started
from harness.process import Failure, Timeout, wait_until

WEB_SERVERS = ("nginx", "caddy")
LANGUAGE = "it-IT"
SEPARATOR = ","  # the decimal separator of the results under LANGUAGE
# The sub-path the site is served under here: not the shipped /quorvel/, so
# that the one line changed is shown to be enough, and two levels deep.
SUB_PATH = "/prova/quorvel/"
REQUEST_DEADLINE = 20.0  # one request
# The type each kind of file of the site must come with (a charset only on
# text), and whether the server compresses it.
TYPES = {
    ".html": ("text/html", "utf-8", True),
    ".css": ("text/css", "utf-8", True),
    ".js": ("text/javascript", "utf-8", True),
    ".txt": ("text/plain", "utf-8", True),
    ".wasm": ("application/wasm", None, True),
    ".webmanifest": ("application/manifest+json", None, True),
    ".svg": ("image/svg+xml", None, True),
    ".png": ("image/png", None, False),
    ".woff2": ("font/woff2", None, False),
    ".xz": ("application/x-xz", None, False),
}
# Probe files put beside the site's: one name with a digest, and three that
# look like one but are not (capitals, 15 digits, 17 digits).
PROBES = {
    "probe.0123456789abcdef.js": site.IMMUTABLE,
    "probe.0123456789ABCDEF.js": site.REVALIDATE,
    "probe.0123456789abcde.js": site.REVALIDATE,
    "probe.0123456789abcdef0.js": site.REVALIDATE,
}
PROBE_TEXT = b"// A probe file of the serving test, in no release.\n"
MISSING = "absent.0123456789abcdef.js"
# How the visitor reaches the server: directly, or through an https proxy
# at PUBLIC that forwards to it (as nginx's proxy_pass does: the Host its
# upstream's, the visitor's in X-Forwarded-*, and a Via).
PUBLIC = "https://quorvel.example.org"
ROUTES = {
    "direct": {},
    "proxied": {"Via": "1.1 proxy", "X-Forwarded-For": "192.0.2.7",
                "X-Forwarded-Proto": "https", "X-Forwarded-Host": "quorvel.example.org"},
}


class Served:
    """The copy of the site behind the server, and requests to it."""

    def __init__(self, server, folder, built):
        self.server = server
        self.folder = folder
        self.built = built  # the build's site, which the copy is of
        self.files = sorted(n for n in os.listdir(folder) if n not in PROBES)
        self.policy = site.header_policy(folder)

    @property
    def name(self):
        return self.server.name

    def read(self, name):
        with open(os.path.join(self.folder, name), "rb") as f:
            return f.read()

    def origin(self, route):
        return PUBLIC if route == "proxied" else "http://127.0.0.1:%d" % self.server.port

    def get(self, path, headers=None):
        """One GET on a connection of its own: (status, headers, raw body)."""
        connection = http.client.HTTPConnection("127.0.0.1", self.server.port,
                                                timeout=REQUEST_DEADLINE)
        try:
            connection.request("GET", path, headers=headers or {})
            answer = connection.getresponse()
            return answer.status, answer.msg, answer.read()
        except OSError as e:
            raise Failure("GET %s: %s; the server says: %s" % (path, e, self.server.log_tail()))
        finally:
            connection.close()

    def page_headers(self, headers, cache):
        """What is wrong with the headers every answer of the page's
        carries: Cache-Control, the policy, nosniff, no referrer."""
        wanted = {"Cache-Control": cache, "Content-Security-Policy": self.policy,
                  "X-Content-Type-Options": "nosniff", "Referrer-Policy": "no-referrer"}
        problems = []
        for field, value in wanted.items():
            seen = headers.get_all(field) or []
            if len(seen) != 1 or plain_list(seen[0]) != plain_list(value):
                problems.append("%s is %s, not %r" % (field, seen or "missing", value))
        return problems

    def check(self, what, path, status, kind, cache, body=None, headers=None):
        """One request: its status, its type (a key of TYPES, or None for
        any), the page's headers and, when given, its body; the answer."""
        seen_status, seen, data = self.get(path, headers)
        problems = []
        if seen_status != status:
            problems.append("status %d, not %d" % (seen_status, status))
        if kind:
            wanted = TYPES[kind][:2]
            if media_type(seen.get("Content-Type")) != wanted:
                problems.append("Content-Type %r, not %s%s" % (
                    seen.get("Content-Type"), wanted[0],
                    "; charset=" + wanted[1] if wanted[1] else ""))
        problems += self.page_headers(seen, cache)
        if body is not None and data != body:
            problems.append("its %d bytes are not the site's %d" % (len(data), len(body)))
        if problems:
            raise Failure("%s %s, GET %s: %s; all its headers: %s" % (
                self.name, what, path, "; ".join(problems), dict(seen.items())))
        return seen_status, seen, data


def media_type(value):
    """(type, charset) of a Content-Type, in lower case; charset None if none."""
    parts = [part.strip() for part in (value or "").split(";")]
    charset = None
    for part in parts[1:]:
        key, _, v = part.partition("=")
        if key.strip().lower() == "charset":
            charset = v.strip().strip('"').lower()
    return parts[0].lower(), charset


def plain_list(value):
    return ", ".join(part.strip() for part in (value or "").split(","))


@pytest.fixture(scope="module")
def served(request, web_server, build, module_scratch):
    """The build's site copied into the module's folder with the probes
    beside it, behind `server` from its shipped configuration."""
    # nginx's workers (nobody, when it runs as root) read the copy of the
    # site; nothing else of the test's folders can be listed.
    for folder in (os.path.dirname(module_scratch), module_scratch):
        os.chmod(folder, 0o711)
    folder = os.path.join(module_scratch, "site")
    built = build.path("QUORVEL_WEB_SITE")
    shutil.copytree(built, folder)
    if not os.path.isfile(os.path.join(folder, "index.html")):
        raise Failure("%s has no index.html" % folder)
    for name in PROBES:
        with open(os.path.join(folder, name), "wb") as f:
            f.write(PROBE_TEXT)
    return Served(request.getfixturevalue(web_server)(folder, SUB_PATH), folder, built)


def test_names_and_headers(served):
    """Every file, the folder and the probes with their status, type and
    headers; a file that keeps no name of its own is kept for a year, and
    its name is its digest's; each 304 as a browser asks again."""
    site.check_names(served.built)
    rows = [("the folder", SUB_PATH, ".html", site.REVALIDATE, "index.html")]
    for name in served.files:
        kind = os.path.splitext(name)[1]
        if kind not in TYPES:
            raise Failure("the site holds %s, of a kind this test knows no type for" % name)
        rows.append((name, SUB_PATH + name, kind,
                     site.REVALIDATE if site.keeps_its_name(name) else site.IMMUTABLE, name))
    rows += [("probe " + name, SUB_PATH + name, ".js", cache, name)
             for name, cache in PROBES.items()]
    for what, path, kind, cache, name in rows:
        _, seen, _ = served.check(what, path, 200, kind, cache, served.read(name))
        # As a browser asks again for a file it keeps.
        condition = {}
        if seen.get("ETag"):
            condition["If-None-Match"] = seen["ETag"]
        if seen.get("Last-Modified"):
            condition["If-Modified-Since"] = seen["Last-Modified"]
        if not condition:
            raise Failure("%s %s: no ETag and no Last-Modified, so a browser must fetch it "
                          "whole on every visit" % (served.name, what))
        served.check("%s, asked again (%s)" % (what, ", ".join(condition)), path, 304, None,
                     cache, b"", condition)


@pytest.mark.parametrize("what, path, headers_checked", [
    ("a missing file", SUB_PATH + MISSING, True),
    ("a missing folder", SUB_PATH + "absent/", True),
    ("the root, outside the sub-path", "/", False),
    ("a sibling of the sub-path", SUB_PATH.rstrip("/") + "x/index.html", False),
    ("the shipped sub-path, not the one configured", "/quorvel/", False),
], ids=["missing-file", "missing-folder", "root", "sibling", "shipped-sub-path"])
def test_what_the_site_lacks_is_a_404(served, what, path, headers_checked):
    """A 404 that is not the page, and, inside the sub-path, never kept and
    with the page's headers."""
    index = served.read("index.html")
    status, seen, data = served.get(path)
    problems = [] if status == 404 else ["status %d, not 404" % status]
    if b"data-quorvel" in data or data == index:
        problems.append("it is the page")
    if headers_checked:
        problems += served.page_headers(seen, site.REVALIDATE)
    assert not problems, "%s %s, GET %s: %s; headers: %s" % (
        served.name, what, path, "; ".join(problems), dict(seen.items()))


@pytest.mark.parametrize("route", sorted(ROUTES))
def test_sub_path_without_its_slash_goes_to_it(served, route):
    """A 301 to the folder (the page's names are relative to it), with the
    page's headers, at the address the visitor used: behind an https proxy
    a Location with the server's own scheme and port leads nowhere."""
    path = SUB_PATH.rstrip("/")
    _, seen, _ = served.check("the sub-path without its slash", path, 301, None,
                              site.REVALIDATE, headers=ROUTES[route])
    location = urllib.parse.urljoin(served.origin(route) + path, seen.get("Location") or "")
    assert location == served.origin(route) + SUB_PATH, \
        "%s: GET %s (%s) goes to %r, that is %s, not %s" % (
            served.name, path, route, seen.get("Location"), location,
            served.origin(route) + SUB_PATH)


@pytest.mark.parametrize("route", sorted(ROUTES))
def test_compression(served, route):
    """Every file as the site's bytes without Accept-Encoding, and with gzip
    accepted the compressible ones gzipped, to the site's bytes."""
    sizes = []
    for name in ["./"] + served.files:
        file = "index.html" if name == "./" else name
        body = served.read(file)
        kind = os.path.splitext(file)[1]
        path = SUB_PATH + ("" if name == "./" else name)
        status, seen, data = served.get(path, ROUTES[route])
        assert status == 200 and not seen.get("Content-Encoding") and data == body, \
            "%s: GET %s (%s) without Accept-Encoding: status %d, Content-Encoding %r, %d " \
            "bytes, not the site's %d" % (served.name, path, route, status,
                                          seen.get("Content-Encoding"), len(data), len(body))
        status, seen, data = served.get(path, dict(ROUTES[route], **{"Accept-Encoding": "gzip"}))
        encoding = seen.get("Content-Encoding")
        if TYPES[kind][2]:
            assert encoding == "gzip", \
                "%s: GET %s (%s) with Accept-Encoding gzip: Content-Encoding %r, not gzip " \
                "(%d bytes of %d)" % (served.name, path, route, encoding, len(data), len(body))
            try:
                plain = gzip.decompress(data)
            except (OSError, EOFError) as e:
                raise Failure("%s: GET %s: its gzip does not decompress: %s" % (
                    served.name, path, e))
            assert plain == body, "%s: GET %s: gzip decompresses to %d bytes (sha256 %s), " \
                "not the site's %d (%s)" % (served.name, path, len(plain),
                                             hashlib.sha256(plain).hexdigest()[:16], len(body),
                                             hashlib.sha256(body).hexdigest()[:16])
            assert "accept-encoding" in (seen.get("Vary") or "").lower(), \
                "%s: GET %s: gzipped without Vary: Accept-Encoding (Vary %r)" % (
                    served.name, path, seen.get("Vary"))
        else:
            assert not encoding and data == body, \
                "%s: GET %s with Accept-Encoding gzip: Content-Encoding %r, %d bytes: a %s " \
                "is sent as it is, %d bytes" % (served.name, path, encoding, len(data), kind,
                                                 len(body))
        sizes.append("%s %d -> %d" % (name, len(body), len(data)))
    print("%s, %s, as served, bytes: %s" % (served.name, route, "; ".join(sizes)))


def test_source_links_answer(served):
    """licenze.html's links to the source archive, as served, each answered
    with the archive's bytes."""
    archive = site.site_archive(served.folder)
    status, _, page = served.get(SUB_PATH + site.NOTICES_PAGE)
    links = site.source_links(page.decode("utf-8")) if status == 200 else []
    assert links, "%s: GET %s%s: status %d, with no link to the source archive" % (
        served.name, SUB_PATH, site.NOTICES_PAGE, status)
    for href, _ in links:
        path = urllib.parse.urljoin(SUB_PATH + site.NOTICES_PAGE, href)
        served.check("%s's source link %s" % (site.NOTICES_PAGE, href), path, 200, ".xz",
                     site.REVALIDATE, served.read(archive))


@pytest.fixture
def chromium(scratch):
    """Chromium headless (no display needed) with a new profile, every
    process it starts marked; a failure if any was left."""
    with started("chromium", os.environ, scratch, LANGUAGE, headless=True) as browser:
        yield browser


def test_page_and_its_worker(served, chromium):
    """The page works from the server, and its worker keeps it from the
    sub-path."""
    base = served.server.base
    inputs, results = site.worked_example()
    results = {n: text.replace(".", SEPARATOR) for n, text in results.items()}
    chromium.open(base)
    site.ready(chromium, "Chromium from %s" % served.name)
    for name, text in inputs.items():
        field = chromium.driver.find_element(By.ID, name)
        field.clear()
        field.send_keys(text)
        value = chromium.evaluate("document.getElementById(%s).value" % json.dumps(name))
        assert value == text, "%r typed into %s left it %r" % (text, name, value)
    chromium.driver.find_element(By.ID, "Command1").click()
    seen = {}
    script = ("(function (names) { var r = {}; names.forEach(function (n) { r[n] = "
              "document.getElementById(n).textContent; }); return r; })(%s)"
              % json.dumps(list(results)))
    try:
        wait_until("the results after a click on Calcola",
                   lambda: seen.update(chromium.evaluate(script)) or seen == results)
    except Timeout:
        raise Failure("after a click on Calcola the results are %s, expected %s; the page says "
                      "%r" % (seen, results, chromium.evaluate(
                          "document.body.innerText.slice(-300)")))

    # The worker installs only once it has every file of the release, each
    # as its sha256 says; then it controls the page's next load.
    registration = site.outcome(chromium, "the service worker to be active", """
      const r = await navigator.serviceWorker.ready;
      return {scope: r.scope, script: r.active.scriptURL};""")
    wanted = {"scope": base, "script": base + "sw.js"}
    assert registration == wanted, "the service worker is %s, not %s" % (registration, wanted)
    chromium.reload()
    site.ready(chromium, "Chromium from %s, reloaded" % served.name)
    controller = chromium.evaluate(
        "navigator.serviceWorker.controller && navigator.serviceWorker.controller.scriptURL")
    assert controller == wanted["script"], \
        "after a reload the page is controlled by %r, not %s" % (controller, wanted["script"])
    errors = chromium.errors()
    assert not errors, "the console shows: %s" % " | ".join(errors)
