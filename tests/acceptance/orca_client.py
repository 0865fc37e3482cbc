# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""Orca, the screen reader, as a client of the suite: it runs with a debug
log, and the suite reads from the log what Orca speaks ("SPEECH OUTPUT"
lines). Orca needs no sound device to write them.

The log is a pseudo-terminal: Orca writes a file in blocks of 8 KiB but a
terminal line by line, so each line is read as soon as it is spoken."""

import os
import re
import shutil
import subprocess
import threading
import tty

from session import Failure, wait_until

SPOKEN = re.compile(r"SPEECH OUTPUT: '(.*?)'(?:\{| ?\{|$)", re.MULTILINE)


class Orca:
    def __init__(self, session):
        self.session = session
        self.process = None
        self.chunks = []
        self.lock = threading.Lock()

    def _read(self, master):
        while True:
            try:
                data = os.read(master, 65536)
            except OSError:
                return
            if not data:
                return
            with self.lock:
                self.chunks.append(data)

    def start(self):
        if not shutil.which("orca"):
            raise Failure("orca is not installed (tools/setup.sh installs it)")
        master, self.terminal = os.openpty()
        tty.setraw(self.terminal)
        threading.Thread(target=self._read, args=(master,), daemon=True).start()
        # Orca refuses to start while any other Orca of the same user runs,
        # such as the user's own screen reader: in a PID namespace of its own
        # it sees none, and the user's Orca is left alone.
        isolate = ["unshare", "--pid", "--fork", "--mount-proc", "--kill-child=SIGTERM"]
        if os.geteuid() != 0:
            isolate[1:1] = ["--user", "--map-current-user"]
        self.process = self.session.spawn(
            isolate + ["orca", "--debug-file", os.ttyname(self.terminal)], "orca.log")
        try:
            wait_until("Orca to start", lambda: "Screen reader on." in self.spoken(0), timeout=20)
        except Failure:
            raise Failure("Orca did not start; its log ends: %s" % self.text()[-1500:])

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:  # Orca 47 may not end on SIGTERM
                self.process.kill()
                self.process.wait()
        os.close(self.terminal)

    def text(self):
        with self.lock:
            return b"".join(self.chunks).decode("utf-8", "replace")

    def mark(self):
        """Where the log ends now: expect() reads only what is spoken later."""
        return len(self.text())

    def spoken(self, mark):
        return " ".join(SPOKEN.findall(self.text()[mark:]))

    def expect(self, mark, *parts):
        """Waits until Orca has spoken every part since mark; a part that is a
        tuple is met by any one of its texts."""
        def said(part, spoken):
            return any(p in spoken for p in part) if isinstance(part, tuple) else part in spoken
        try:
            wait_until("Orca to speak %s" % (parts,),
                       lambda: all(said(p, self.spoken(mark)) for p in parts))
        except Failure:
            raise Failure("Orca did not speak %s; it spoke: %r" % (parts, self.spoken(mark)))
