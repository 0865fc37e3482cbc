#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""The site behind a real web server, nginx or Caddy, run from the
configuration this project ships for it (packaging/web/nginx.conf,
packaging/web/Caddyfile) with only the lines a publisher changes changed:
the address (a free port of 127.0.0.1), the sub-path (SUB_PATH, two
levels deep, not the shipped one) and the folder (a copy of the site in
the run's own folder, with a few probe files beside the site's). Then:

- licenze.html's links to the source archive, as served, answer 200 with
  the archive's bytes (and as every file below);
- every file of the site, the folder itself ("./"), the probes, a missing
  file, the sub-path without its slash and two addresses outside it, each
  asked for: its status; its type, with utf-8 on text; Cache-Control
  (immutable for a name that carries a digest, STEM.<16 hex>.EXT, no-cache
  for every other name and for every answer that is not the file); the
  page's Content-Security-Policy (its <meta>'s, with frame-ancestors
  'none'), nosniff and no referrer, each once, on every answer of the
  page's; a 404 for what the site does not hold, never index.html;
- each file asked for again as the browser does after the first time
  (If-None-Match or If-Modified-Since): 304, with the same headers;
- without Accept-Encoding, every file comes as the site's bytes; with
  "Accept-Encoding: gzip", the text files and the WebAssembly come gzipped
  and decompress to exactly the site's bytes, and the rest (images and
  fonts, compressed already) as they are;
- Chromium, headless, under it-IT, opens the page there: the core loads,
  the worked example at 6 dB typed into the fields and "Calcola" clicked
  shows C1, C2 and RB with the decimal comma; the page's service worker
  installs (it checks the sha256 of every file it fetches, as the server
  sent it in whatever encoding Chromium asked for) and, after a reload,
  controls the page from the sub-path; the console shows no error or
  warning;
- the server is stopped at the end, whatever the end, and nothing it or
  the browser started is left.

Usage: serve_run.py SERVER SITE CONFIG
SERVER is nginx or caddy; SITE the folder of the release's files; CONFIG
the configuration shipped for the server.
Exit status: 0 passed, 1 failed, 77 when the server is not installed and
CI is not set (in CI a missing server is a failure).
"""

import argparse
import gzip
import hashlib
import html.parser
import http.client
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.parse

HERE = os.path.dirname(os.path.realpath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "outside"))
from outside import (WINDOW_CASES, Failure, Report, Skip, Timeout,  # noqa: E402
                     die_with_test, end_processes, run_to_end, wait_until, window_cases)
import browsers  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from harness.licences import PAGE as NOTICES_PAGE, site_archive, source_links  # noqa: E402
from harness.phone import wait_ready  # noqa: E402

LANGUAGE = "it-IT"
SEPARATOR = ","  # the decimal separator of the results under LANGUAGE
WORKED_EXAMPLE = "worked example, 6 dB"
# The sub-path the site is served under here: not the shipped /quorvel/, so
# that the one line changed is shown to be enough, and two levels deep.
SUB_PATH = "/prova/quorvel/"
START_DEADLINE = 30.0  # the server's start, on a busy machine
REQUEST_DEADLINE = 20.0  # one request
PORT_TRIES = 5  # a free port taken by another process before the server bound it

NAMED_BY_DIGEST = re.compile(r"\.[0-9a-f]{16}\.[a-z0-9]+$")
IMMUTABLE = "public, max-age=31536000, immutable"
REVALIDATE = "no-cache"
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
    "probe.0123456789abcdef.js": IMMUTABLE,
    "probe.0123456789ABCDEF.js": REVALIDATE,
    "probe.0123456789abcde.js": REVALIDATE,
    "probe.0123456789abcdef0.js": REVALIDATE,
}
PROBE_TEXT = b"// A probe file of the serving test, in no release.\n"
MISSING = "absent.0123456789abcdef.js"


# -- the shipped configurations --------------------------------------------------

# The lines a publisher changes, as (what, pattern, value, lines): each
# pattern is found on exactly `lines` lines that are not comments, and
# replaced there by value (formatted with port, sub_path, folder); no other
# line changes. The sub-path is matched as a whole path, not in the folder.
SHIPPED_SUB_PATH = r"(?<![\w.-])/quorvel(?=[/(\s]|$)"
SHIPPED_FOLDER = r"/var/www/quorvel"
LINES = {
    "nginx": [("the address", r"\blisten 80;", "listen 127.0.0.1:{port};", 1),
              ("the sub-path", SHIPPED_SUB_PATH, "{sub_path}", 1),
              ("the folder", SHIPPED_FOLDER, "{folder}", 1)],
    "caddy": [("the address", r"^quorvel\.example\.org \{", "http://127.0.0.1:{port} {{", 1),
              ("the sub-path", SHIPPED_SUB_PATH, "{sub_path}", 2),
              ("the folder", SHIPPED_FOLDER, "{folder}", 1)],
}


def published(shipped, rules, **values):
    """The shipped configuration with the rules' lines changed; fails when a
    rule does not find its lines, and says which lines it found."""
    lines = shipped.splitlines(True)
    changed = set()
    for what, pattern, value, count in rules:
        value = value.format(**values)
        hits = [i for i, line in enumerate(lines)
                if not line.lstrip().startswith("#") and re.search(pattern, line)]
        if len(hits) != count:
            raise Failure("the shipped configuration has %s (%s) on %d lines, not %d: %s" % (
                what, pattern, len(hits), count,
                "; ".join("line %d: %s" % (i + 1, lines[i].strip()) for i in hits) or "none"))
        for i in hits:
            lines[i] = re.sub(pattern, lambda m: value, lines[i])
        changed.update(hits)
    text = "".join(lines)
    original = shipped.splitlines(True)
    differ = {i for i, (a, b) in enumerate(zip(original, lines)) if a != b}
    if differ != changed or len(original) != len(lines):
        raise Failure("changing %s changed the lines %s, not %s" % (
            ", ".join(rule[0] for rule in rules), sorted(differ), sorted(changed)))
    return text, sorted(changed)


class WebServer:
    """One run of the server, from the published configuration, on a free
    port of 127.0.0.1, in its own process group; stop() ends it."""

    name = None
    binary = None

    def __init__(self, scratch, shipped, folder, env):
        self.scratch = os.path.join(scratch, self.name)
        os.makedirs(self.scratch)
        self.shipped = shipped
        self.folder = folder
        self.env = dict(env)
        self.process = None
        self.log_path = os.path.join(self.scratch, "server.log")

    def log_tail(self, characters=2000):
        try:
            with open(self.log_path, "rb") as f:
                return f.read().decode("utf-8", "replace")[-characters:]
        except OSError:
            return ""

    def start(self):
        for _ in range(PORT_TRIES):
            with socket.socket() as probe:
                probe.bind(("127.0.0.1", 0))
                self.port = probe.getsockname()[1]
            text, self.changed = published(
                self.shipped, LINES[self.name], port=self.port,
                sub_path=SUB_PATH.rstrip("/"), folder=self.folder)
            argv = self.configure(text)
            with open(self.log_path, "wb") as log:
                self.process = subprocess.Popen(
                    argv, env=self.env, stdin=subprocess.DEVNULL, stdout=log,
                    stderr=subprocess.STDOUT, start_new_session=True, preexec_fn=die_with_test)
            self.process.own_group = True
            try:
                wait_until("%s to answer on 127.0.0.1:%d" % (self.name, self.port), self.answers,
                           timeout=START_DEADLINE, interval=0.05)
                return
            except Timeout:
                raise Failure("%s did not answer on 127.0.0.1:%d within %.0f s; it says: %s" % (
                    self.name, self.port, START_DEADLINE, self.log_tail()))
            except PortTaken:
                self.process.wait()
        raise Failure("%s found its port taken %d times: %s" % (self.name, PORT_TRIES,
                                                              self.log_tail()))

    def answers(self):
        if self.process.poll() is not None:
            if "in use" in self.log_tail():
                raise PortTaken()
            raise Failure("%s ended at start with status %d: %s" % (
                self.name, self.process.returncode, self.log_tail()))
        try:
            with socket.create_connection(("127.0.0.1", self.port), timeout=1):
                return True
        except OSError:
            return False

    def stop(self):
        if self.process:
            end_processes([self.process])
            self.process = None


class PortTaken(Exception):
    pass


class Nginx(WebServer):
    """nginx in the foreground, with the shipped file included in an http
    block of the run's own, as Debian's nginx.conf includes conf.d/*.conf;
    its pid, temporary folders and logs in the run's folder. Its workers
    keep the run's mark, so that any left would be found."""

    name = "nginx"
    binary = "/usr/sbin/nginx"

    def configure(self, text):
        site = os.path.join(self.scratch, "quorvel.conf")
        with open(site, "w") as f:
            f.write(text)
        main = os.path.join(self.scratch, "nginx.conf")
        temp = {kind: os.path.join(self.scratch, kind) for kind in
                ("client_body", "proxy", "fastcgi", "uwsgi", "scgi")}
        with open(main, "w") as f:
            f.write("worker_processes 1;\nenv %s;\nevents { worker_connections 64; }\n"
                    "http {\n    access_log %s;\n%s    include %s;\n}\n" % (
                        browsers.MARK, os.path.join(self.scratch, "access.log"),
                        "".join("    %s_temp_path %s;\n" % kv for kv in temp.items()), site))
        return [self.binary, "-p", self.scratch + "/", "-c", main, "-e", "stderr",
                "-g", "daemon off; pid %s; error_log stderr;" % os.path.join(
                    self.scratch, "nginx.pid")]


class Caddy(WebServer):
    """caddy run in the foreground, with global options of the run's own
    before the shipped site block: no admin endpoint, no certificates,
    listening on 127.0.0.1 only; its data and configuration folders in the
    run's folder."""

    name = "caddy"
    binary = "/usr/bin/caddy"
    GLOBAL_OPTIONS = "{\n\tadmin off\n\tauto_https off\n\tdefault_bind 127.0.0.1\n}\n\n"

    def configure(self, text):
        path = os.path.join(self.scratch, "Caddyfile")
        with open(path, "w") as f:
            f.write(self.GLOBAL_OPTIONS + text)
        home = os.path.join(self.scratch, "home")
        self.env.update(HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
                        XDG_CONFIG_HOME=os.path.join(home, "config"))
        return [self.binary, "run", "--config", path, "--adapter", "caddyfile"]


SERVERS = {server.name: server for server in (Nginx, Caddy)}


# -- the site --------------------------------------------------------------------

class MetaPolicy(html.parser.HTMLParser):
    """The Content-Security-Policy of a page's <meta http-equiv>."""

    def __init__(self):
        super().__init__()
        self.policies = []

    def handle_starttag(self, tag, attributes):
        attributes = dict(attributes)
        if tag == "meta" and (attributes.get("http-equiv") or "").lower() == \
                "content-security-policy":
            self.policies.append(attributes.get("content") or "")


def header_policy(site):
    """The policy the servers must send: the page's <meta> one, with
    frame-ancestors 'none', which a <meta> cannot carry."""
    parser = MetaPolicy()
    with open(os.path.join(site, "index.html"), encoding="utf-8") as f:
        parser.feed(f.read())
    if len(parser.policies) != 1:
        raise Failure("%s/index.html has %d Content-Security-Policy <meta>s, not one" % (
            site, len(parser.policies)))
    return parser.policies[0].strip().rstrip(";") + "; frame-ancestors 'none'"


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


# -- the run ---------------------------------------------------------------------

class HeadlessChromium(browsers.Chromium):
    headless = True


class ServeRun:
    """The server and a browser, with a folder of the run's own; stop()
    ends them all."""

    name = "serve run"

    def __init__(self, args):
        self.args = args
        self.site = os.path.realpath(args.site)
        self.scratch = tempfile.mkdtemp(prefix="quorvel-serve-run-")
        os.chmod(self.scratch, 0o700)
        self.mark = self.scratch
        self.browsers = []
        self.server = None
        self.report = Report(None)

    def ok(self, text):
        self.report.ok(text)

    def environment(self):
        return dict(os.environ, **{browsers.MARK: self.mark})

    def browser(self, engine, env):
        """A browser of the engine started under env, under LANGUAGE."""
        browser = engine(env, self.scratch, LANGUAGE)
        self.browsers.append(browser)
        browser.start()
        return browser

    def stop(self):
        browsers.end_run(self.mark, self.scratch, self.browsers, [self.server])

    def main(self):
        started = time.monotonic()
        server_class = SERVERS[self.args.server]
        if not os.path.exists(server_class.binary):
            what = "%s is not installed (tools/setup.sh --web installs it)" % server_class.binary
            if os.environ.get("CI"):
                raise Failure(what)
            raise Skip(what)
        if not os.path.isfile(os.path.join(self.site, "index.html")):
            raise Failure("%s has no index.html" % self.site)
        with open(self.args.config, encoding="utf-8") as f:
            shipped = f.read()
        # nginx's workers (nobody, when it runs as root) read the copy of
        # the site; nothing else of the run's folder can be listed. All that
        # is checked is read from the copy.
        os.chmod(self.scratch, 0o711)
        self.folder = os.path.join(self.scratch, "site")
        shutil.copytree(self.site, self.folder)
        self.files = sorted(os.listdir(self.folder))
        self.policy = header_policy(self.folder)
        for name in PROBES:
            with open(os.path.join(self.folder, name), "wb") as f:
                f.write(PROBE_TEXT)
        self.server = server_class(self.scratch, shipped, self.folder, self.environment())
        self.server.start()
        self.base = "http://127.0.0.1:%d%s" % (self.server.port, SUB_PATH)
        print("%s on %s from %s, configured from %s with its lines %s changed" % (
            self.server.name, self.base, self.site, self.args.config,
            ", ".join(str(i + 1) for i in self.server.changed)), flush=True)
        self.headers()
        self.compression()
        self.source_link()
        self.page()
        print("%s: %d checks passed in %.1f s" % (self.name, self.report.checks,
                                                   time.monotonic() - started))

    # -- requests --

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
                self.server.name, what, path, "; ".join(problems), dict(seen.items())))
        return seen_status, seen, data

    def read_site(self, name):
        with open(os.path.join(self.folder, name), "rb") as f:
            return f.read()

    def headers(self):
        """The table of requests, each with the headers it must carry, and
        each file asked for again as a browser revalidates it."""
        rows = [("the folder", SUB_PATH, 200, ".html", REVALIDATE, "index.html")]
        for name in self.files:
            kind = os.path.splitext(name)[1]
            if kind not in TYPES:
                raise Failure("the site holds %s, of a kind this test knows no type for" % name)
            rows.append((name, SUB_PATH + name, 200, kind,
                         IMMUTABLE if NAMED_BY_DIGEST.search(name) else REVALIDATE, name))
        for name, cache in PROBES.items():
            rows.append(("probe " + name, SUB_PATH + name, 200, ".js", cache, name))
        hashed = [n for n in self.files if NAMED_BY_DIGEST.search(n)]
        for what, path, status, kind, cache, name in rows:
            body = self.read_site(name)
            _, seen, _ = self.check(what, path, status, kind, cache, body)
            # As a browser asks again for a file it keeps.
            condition = {}
            if seen.get("ETag"):
                condition["If-None-Match"] = seen["ETag"]
            if seen.get("Last-Modified"):
                condition["If-Modified-Since"] = seen["Last-Modified"]
            if not condition:
                raise Failure("%s %s: no ETag and no Last-Modified, so a browser must fetch it "
                              "whole on every visit" % (self.server.name, what))
            self.check("%s, asked again (%s)" % (what, ", ".join(condition)), path, 304, None,
                       cache, b"", condition)
        self.ok("the folder and the site's %d files (%d named by their digest), with the types "
                "of their kinds, utf-8 on text, Cache-Control %r for a digest in the name and "
                "%r for the rest (%s), the page's policy with frame-ancestors 'none', nosniff "
                "and no referrer, each once; the same headers on the 304 of each asked again"
                % (len(self.files), len(hashed), IMMUTABLE, REVALIDATE,
                   ", ".join(n for n in self.files if n not in hashed)))
        self.ok("probe files: %s" % ", ".join("%s %s" % kv for kv in PROBES.items()))

        # What the site does not hold: a 404 that is not the page, never kept.
        index = self.read_site("index.html")
        for what, path, headers_checked in [
                ("a missing file", SUB_PATH + MISSING, True),
                ("a missing folder", SUB_PATH + "absent/", True),
                ("the root, outside the sub-path", "/", False),
                ("a sibling of the sub-path", SUB_PATH.rstrip("/") + "x/index.html", False),
                ("the shipped sub-path, not the one configured", "/quorvel/", False)]:
            status, seen, data = self.get(path)
            problems = [] if status == 404 else ["status %d, not 404" % status]
            if b"data-quorvel" in data or data == index:
                problems.append("it is the page")
            if headers_checked:
                problems += self.page_headers(seen, REVALIDATE)
            if problems:
                raise Failure("%s %s, GET %s: %s; headers: %s" % (
                    self.server.name, what, path, "; ".join(problems), dict(seen.items())))
        self.ok("a missing file and folder: 404, not the page, with no-cache and the page's "
                "headers; the root, a sibling of the sub-path and the shipped sub-path: 404")

        # The sub-path without its slash goes to it (the page's names are
        # relative to its folder).
        path = SUB_PATH.rstrip("/")
        status, seen, _ = self.check("the sub-path without its slash", path, 301, None,
                                     REVALIDATE)
        location = urllib.parse.urljoin("http://127.0.0.1:%d%s" % (self.server.port, path),
                                        seen.get("Location") or "")
        if location != self.base:
            raise Failure("%s: GET %s goes to %r (%s), not %s" % (
                self.server.name, path, seen.get("Location"), location, self.base))
        self.ok("%s: 301 to %s (Location %r), with the page's headers" % (
            path, SUB_PATH, seen.get("Location")))

    def compression(self):
        """Every file as the site's bytes without Accept-Encoding, and with
        gzip accepted the compressible ones gzipped."""
        sizes = []
        for name in ["./"] + self.files:
            file = "index.html" if name == "./" else name
            body = self.read_site(file)
            kind = os.path.splitext(file)[1]
            path = SUB_PATH + ("" if name == "./" else name)
            status, seen, data = self.get(path)
            if status != 200 or seen.get("Content-Encoding") or data != body:
                raise Failure("%s: GET %s without Accept-Encoding: status %d, Content-Encoding "
                              "%r, %d bytes, not the site's %d%s" % (
                                  self.server.name, path, status, seen.get("Content-Encoding"),
                                  len(data), len(body), "" if data != body else " (the same)"))
            status, seen, data = self.get(path, {"Accept-Encoding": "gzip"})
            encoding = seen.get("Content-Encoding")
            compressible = TYPES[kind][2]
            if compressible:
                if encoding != "gzip":
                    raise Failure("%s: GET %s with Accept-Encoding gzip: Content-Encoding %r, "
                                  "not gzip (%d bytes)" % (self.server.name, path, encoding,
                                                           len(data)))
                try:
                    plain = gzip.decompress(data)
                except (OSError, EOFError) as e:
                    raise Failure("%s: GET %s: its gzip does not decompress: %s" % (
                        self.server.name, path, e))
                if plain != body:
                    raise Failure("%s: GET %s: gzip decompresses to %d bytes (sha256 %s), not "
                                  "the site's %d (%s)" % (
                                      self.server.name, path, len(plain),
                                      hashlib.sha256(plain).hexdigest()[:16], len(body),
                                      hashlib.sha256(body).hexdigest()[:16]))
                if "accept-encoding" not in (seen.get("Vary") or "").lower():
                    raise Failure("%s: GET %s: gzipped without Vary: Accept-Encoding (Vary %r)"
                                  % (self.server.name, path, seen.get("Vary")))
            elif encoding or data != body:
                raise Failure("%s: GET %s with Accept-Encoding gzip: Content-Encoding %r, %d "
                              "bytes: a %s is sent as it is, %d bytes" % (
                                  self.server.name, path, encoding, len(data), kind, len(body)))
            sizes.append((name, len(body), len(data)))
        compressed = [n for n in self.files if TYPES[os.path.splitext(n)[1]][2]]
        self.ok("without Accept-Encoding every file is the site's bytes; with gzip accepted "
                "these come gzipped, with Vary: Accept-Encoding, and decompress to the site's "
                "bytes: the folder, %s; the images and fonts come as they are"
                % ", ".join(compressed))
        print("as served, bytes: %s" % "; ".join("%s %d -> %d" % s for s in sizes))
        self.sizes = {name: (raw, sent) for name, raw, sent in sizes}

    def source_link(self):
        """licenze.html's links to the source archive, as served, each
        answered with the archive's bytes."""
        archive = site_archive(self.folder)
        status, _, page = self.get(SUB_PATH + NOTICES_PAGE)
        links = source_links(page.decode("utf-8")) if status == 200 else []
        if not links:
            raise Failure("%s: GET %s%s: status %d, with no link to the source archive" % (
                self.server.name, SUB_PATH, NOTICES_PAGE, status))
        for href, _ in links:
            path = urllib.parse.urljoin(SUB_PATH + NOTICES_PAGE, href)
            self.check("%s's source link %s" % (NOTICES_PAGE, href), path, 200, ".xz",
                       REVALIDATE, self.read_site(archive))
        self.ok("%s's %d links to the source archive answer 200 with the bytes of %s" % (
            NOTICES_PAGE, len(links), archive))

    # -- the page in Chromium --

    def page(self):
        case = {case["name"]: case for case in window_cases()}.get(WORKED_EXAMPLE)
        if not case or "results" not in case:
            raise Failure("%s has no design %r: %s" % (WINDOW_CASES, WORKED_EXAMPLE, case))
        results = {n: text.replace(".", SEPARATOR) for n, text in case["results"].items()}
        browser = self.browser(HeadlessChromium, self.environment())
        browser.open(self.base)
        wait_ready(browser, "Chromium from %s" % self.server.name)
        self.ok("Chromium (%s): the page from %s, its core loaded" % (LANGUAGE, self.base))
        loaded = browser.evaluate(
            "performance.getEntriesByType('navigation').concat(performance.getEntriesByType("
            "'resource')).map(function (e) { return [e.name, e.transferSize, e.encodedBodySize,"
            " e.decodedBodySize]; })")

        for name, text in case["inputs"].items():
            field = browser.driver.find_element(By.ID, name)
            field.clear()
            field.send_keys(text)
            value = browser.evaluate("document.getElementById(%s).value" % json.dumps(name))
            if value != text:
                raise Failure("%r typed into %s left it %r" % (text, name, value))
        browser.driver.find_element(By.ID, case["press"]).click()
        seen = {}
        script = ("(function (names) { var r = {}; names.forEach(function (n) { r[n] = "
                  "document.getElementById(n).textContent; }); return r; })(%s)"
                  % json.dumps(list(results)))
        try:
            wait_until("the results after a click on %s" % case["press"],
                       lambda: seen.update(browser.evaluate(script)) or seen == results)
        except Timeout:
            raise Failure("after a click on %s the results are %s, expected %s; the page says %r"
                          % (case["press"], seen, results, browser.evaluate(
                              "document.body.innerText.slice(-300)")))
        self.ok("the %s typed into the fields, %s clicked: %s" % (
            WORKED_EXAMPLE, case["press"], ", ".join("%s %s" % kv for kv in results.items())))

        # The worker installs only once it has every file of the release,
        # each as its sha256 says; then it controls the page's next load.
        browser.script(
            "navigator.serviceWorker.ready.then(function (r) { window.quorvelRunWorker = "
            "{scope: r.scope, script: r.active.scriptURL}; }), 0")
        worker = {}

        def active():
            worker.update(browser.evaluate("window.quorvelRunWorker || {}"))
            return worker.get("scope")
        try:
            wait_until("the service worker to be active", active, timeout=browsers.LOAD_DEADLINE)
        except Timeout:
            browser.script("navigator.serviceWorker.getRegistration().then(function (r) { "
                           "window.quorvelRunRegistration = r ? [r.installing, r.waiting, "
                           "r.active].map(function (w) { return w && w.state; }) : null; }), 0")
            try:
                state = wait_until("the service worker's registration", lambda: browser.evaluate(
                    "window.quorvelRunRegistration === undefined ? null : "
                    "[window.quorvelRunRegistration]"), timeout=5)[0]
            except Timeout as e:
                state = str(e)
            raise Failure("no service worker became active; its registration (installing, "
                          "waiting, active): %s; the console: %s" % (state,
                                                                    browser.console_report()))
        wanted = {"scope": self.base, "script": self.base + "sw.js"}
        if worker != wanted:
            raise Failure("the service worker is %s, not %s" % (worker, wanted))
        browser.reload()
        wait_ready(browser, "Chromium from %s, reloaded" % self.server.name)
        controller = browser.evaluate(
            "navigator.serviceWorker.controller && navigator.serviceWorker.controller.scriptURL")
        if controller != wanted["script"]:
            raise Failure("after a reload the page is controlled by %r, not %s" % (
                controller, wanted["script"]))
        self.ok("the service worker, scope %s, installed (every file's sha256 checked as "
                "served) and controls the page after a reload" % self.base)
        errors = browser.errors()
        if errors:
            raise Failure("the console shows: %s" % " | ".join(errors))
        self.ok("no error or warning in the console")
        self.weight(loaded)

    def weight(self, loaded):
        """For the report: the first visit's bytes, as the files' own and as
        gzipped here, and as Chromium fetched them (in the encoding it asked
        for). The page's own load; then its worker's: sw.js, and at install
        the folder and every file whose name carries no digest again, past
        the HTTP cache, and the files named by their digest that the page
        did not load (the others come from the HTTP cache); not the source
        archive, which it leaves to the network."""
        page = []
        for url, transferred, encoded, decoded in loaded:
            path = urllib.parse.urlsplit(url).path
            if path.startswith(SUB_PATH):
                page.append(path[len(SUB_PATH):] or "./")
        worker = ["sw.js", "./"] + [n for n in self.files if n != "sw.js" and (
            not NAMED_BY_DIGEST.search(n) or n not in page) and not n.endswith(".tar.xz")]

        def total(names, column):
            return sum(self.sizes[n][column] for n in names if n in self.sizes)
        print("weight of a first visit: the page's load, %d files (%s), %d bytes, %d gzipped, "
              "%d as Chromium fetched them (%d with headers); its worker's, %d files, %d bytes, "
              "%d gzipped; in all %d bytes, %d gzipped" % (
                  len(page), ", ".join(page), total(page, 0), total(page, 1),
                  sum(e[2] for e in loaded), sum(e[1] for e in loaded), len(worker),
                  total(worker, 0), total(worker, 1), total(page + worker, 0),
                  total(page + worker, 1)))


def parse():
    parser = argparse.ArgumentParser(description="Quorvel's site behind a real web server.")
    parser.add_argument("server", choices=sorted(SERVERS), metavar="SERVER")
    parser.add_argument("site", metavar="SITE", help="the folder of the release's files")
    parser.add_argument("config", metavar="CONFIG", help="the configuration shipped for it")
    return parser.parse_args()


def main():
    args = parse()
    run = ServeRun(args)
    run.name = "serve run (%s)" % args.server
    return run_to_end(run, run.name)


if __name__ == "__main__":
    sys.exit(main())
