# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""A web server of the test's own on 127.0.0.1, in a thread of the test, for
a site's files: each with the type a browser insists on (a module under
nosniff, WebAssembly compiled as it comes), and, once stopped, gone as a
server is gone.

Browsers open connections ahead of their requests and keep them open
between requests: a server that only closed its port would still answer on
those, and a page "offline" would still reach it. stop() ends them too."""

import http.server
import socket
import socketserver
import threading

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
