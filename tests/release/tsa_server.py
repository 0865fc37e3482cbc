#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""An RFC 3161 time-stamp server on loopback, for the tests of the
Authenticode signatures' time-stamps.

  tsa_server.py DIR good|garbage PORT_FILE

DIR holds the server's throw-away keys (tsa_keys.sh): tsa.pem, its
certificate (extendedKeyUsage critical timeStamping), tsa.key, its key,
tsa-ca.pem, the CA that issued it, and tsa.cnf, openssl ts's configuration.
good: each POST is answered with `openssl ts -reply` of its body, signed by
that key; garbage: with 200 and bytes that are no time-stamp reply.
The server listens on 127.0.0.1 at a port of the system's choosing, and
writes it to PORT_FILE (whole, through a rename) once it listens; it
stops on SIGTERM, and by itself after LIFETIME seconds, so that a test
that forgets it leaves nothing running.
Exit status 0 when stopped, 1 when it cannot start.
"""
import http.server
import os
import signal
import subprocess
import sys
import tempfile
import threading

LIFETIME = 600  # seconds
REPLY_DEADLINE = 30  # seconds for openssl ts -reply


def keys_in(folder):
    """openssl ts -reply's options for the keys of FOLDER."""
    return ["-config", os.path.join(folder, "tsa.cnf"), "-signer", os.path.join(folder, "tsa.pem"),
            "-inkey", os.path.join(folder, "tsa.key"), "-chain", os.path.join(folder, "tsa-ca.pem")]


def handler(folder, mode):
    class Handler(http.server.BaseHTTPRequestHandler):
        def do_POST(self):
            query = self.rfile.read(int(self.headers.get("Content-Length", "0")))
            if mode == "garbage":
                body = b"this is no time-stamp reply\n" * 8
            else:
                with tempfile.TemporaryDirectory() as work:
                    asked, reply = os.path.join(work, "query.tsq"), os.path.join(work, "reply.tsr")
                    with open(asked, "wb") as stream:
                        stream.write(query)
                    made = subprocess.run(["openssl", "ts", "-reply", "-queryfile", asked, "-out", reply,
                                           *keys_in(folder)], capture_output=True,
                                          timeout=REPLY_DEADLINE, check=False)
                    if made.returncode != 0:
                        sys.stderr.write(made.stderr.decode(errors="replace"))
                        self.send_error(500, "openssl ts -reply failed")
                        return
                    with open(reply, "rb") as stream:
                        body = stream.read()
            self.send_response(200)
            self.send_header("Content-Type", "application/timestamp-reply")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, form, *args):
            sys.stderr.write("tsa_server.py: " + form % args + "\n")
    return Handler


def main(argv):
    if len(argv) != 4 or argv[2] not in ("good", "garbage"):
        sys.stderr.write("usage: tsa_server.py DIR good|garbage PORT_FILE\n")
        return 1
    folder, mode, port_file = argv[1:]
    server = http.server.HTTPServer(("127.0.0.1", 0), handler(folder, mode))
    signal.signal(signal.SIGTERM, lambda *_: threading.Thread(target=server.shutdown).start())
    threading.Timer(LIFETIME, server.shutdown).start()
    with open(port_file + ".new", "w") as stream:
        stream.write(f"{server.server_address[1]}\n")
    os.rename(port_file + ".new", port_file)
    server.serve_forever()
    server.server_close()
    os._exit(0)  # the lifetime's timer is not waited for


if __name__ == "__main__":
    sys.exit(main(sys.argv))
