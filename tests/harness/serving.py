# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""A web server of the test's own on 127.0.0.1, in a thread of the test, for
a site's files: each with the type a browser insists on (a module under
nosniff, WebAssembly compiled as it comes), and, once stopped, gone as a
server is gone. HoldingServer never lets the browser keep a file, and
holds back the answers for the files it is told to hold, as a slow network
does, until released.

Browsers open connections ahead of their requests and keep them open
between requests: a server that only closed its port would still answer on
those, and a page "offline" would still reach it. stop() ends them too.

Site(folder) is a folder of a site's files behind a Server, at `url`;
HeldSite(folder) behind a HoldingServer, with its log() for a report."""

import functools
import os
import http.server
import socket
import socketserver
import threading
import urllib.parse

TYPES = {".wasm": "application/wasm", ".js": "text/javascript",
         ".webmanifest": "application/manifest+json", ".json": "application/json"}


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = dict(http.server.SimpleHTTPRequestHandler.extensions_map, **TYPES)

    def log_message(self, format, *args):
        pass


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    """Serves at once, from `port` (0: a free one) with `handler`, until
    stop()."""

    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, handler, port=0):
        self.connections = set()
        self.lock = threading.Lock()
        super().__init__(("127.0.0.1", port), handler)
        self.thread = threading.Thread(target=self.serve_forever, daemon=True)
        self.thread.start()

    @property
    def port(self):
        return self.server_address[1]

    @property
    def url(self):
        return "http://127.0.0.1:%d/" % self.port

    def get_request(self):
        connection, address = super().get_request()
        with self.lock:
            self.connections.add(connection)
        return connection, address

    def shutdown_request(self, request):
        with self.lock:
            self.connections.discard(request)
        super().shutdown_request(request)

    def stop(self):
        """No more answers, the port closed and every connection ended: as a
        server gone."""
        if self.thread:
            self.shutdown()
            self.server_close()
            with self.lock:
                connections, self.connections = list(self.connections), set()
            for connection in connections:
                try:
                    connection.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
            self.thread.join(timeout=5)
            self.thread = None


class HoldingHandler(Handler):
    """A site's files, never from the browser's own cache (no-store): offline,
    only a service worker's cache can serve them. Each request is logged in
    the server's `requests`, and waits while its file is held."""

    def end_headers(self):
        self.send_header("Cache-Control", "no-store")
        super().end_headers()

    def do_GET(self):
        self.server.hold_back(self.path)
        super().do_GET()

    def log_message(self, format, *args):
        self.server.requests.append(self.requestline)


class HoldingServer(Server):
    """The files of the folder `site` from 127.0.0.1 on a free port, with
    HoldingHandler; the answers for some files can be held back, as a slow
    network holds them, until release(). A held answer waits HOLD_DEADLINE
    seconds at most: stop() releases every one, the deadline only ends a
    thread left behind."""

    HOLD_DEADLINE = 120.0

    def __init__(self, site):
        self.requests = []
        self.held = set()  # the names of the files whose answers wait
        self.gate = threading.Event()
        self.gate.set()
        self.waiting = []  # the held requests that came, by file name
        super().__init__(functools.partial(HoldingHandler, directory=site))

    def hold(self, names):
        """From now on the files `names` (paths from the site's top) are
        answered only after release()."""
        self.held = set(names)
        self.gate.clear()

    def release(self):
        self.gate.set()

    def hold_back(self, path):
        name = urllib.parse.unquote(urllib.parse.urlsplit(path).path).lstrip("/")
        if name in self.held and not self.gate.is_set():
            self.waiting.append(name)
            self.gate.wait(self.HOLD_DEADLINE)

    def stop(self):
        self.release()
        super().stop()


class Site:
    """A folder of a site's files behind a server of the test's own."""

    def __init__(self, folder, handler=Handler):
        self.folder = os.path.realpath(folder)
        self.server = Server(functools.partial(handler, directory=self.folder))
        self.url = self.server.url

    def stop(self):
        self.server.stop()


class HeldSite(Site):
    """A folder of a site's files behind a HoldingServer."""

    def __init__(self, folder):
        self.folder = os.path.realpath(folder)
        self.server = HoldingServer(self.folder)
        self.url = self.server.url

    @property
    def held(self):
        return self.server.held

    @property
    def waiting(self):
        return self.server.waiting

    def hold(self, names):
        self.server.hold(names)

    def release(self):
        self.server.release()

    def log(self):
        return "the server %s; held: %s; the requests that came: %s" % (
            self.url, " ".join(sorted(self.held)) or "none",
            " | ".join(self.server.requests) or "none")
