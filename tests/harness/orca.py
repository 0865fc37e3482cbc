# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""Orca, the screen reader, as a client of a test: it runs with a debug
log, and the test reads from the log what Orca speaks ("SPEECH OUTPUT"
lines). Orca needs no sound device to write them.

The log is a pseudo-terminal: Orca writes a file in blocks of 8 KiB but a
terminal line by line, so each line is read as soon as it is spoken.

Orca(scratch).start(env) starts it under env (the display and the test's
D-Bus session) with its own output in scratch/orca.log, and waits until it
says the screen reader is on; stop() ends it and every process of its PID
namespace, and keeps what it spoke in scratch/orca-debug.log. Where Orca
cannot run without harm to the user's own Orca, start() raises Skip."""

import os
import re
import shutil
import signal
import subprocess
import threading
import time
import tty

from harness.atspi import wait_until
from harness.process import READY, Failure, Skip, Timeout, die_with_test, end_processes, log_text

SPOKEN = re.compile(r"SPEECH OUTPUT: '(.*?)'(?:\{| ?\{|$)", re.MULTILINE)


def other_orcas():
    """The pids of the processes named orca of this user, as Orca itself
    looks for them (pgrep -u UID -x orca): effective user, process name."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            with open("/proc/%s/status" % entry) as f:
                status = dict(line.rstrip("\n").split(":\t", 1) for line in f if ":\t" in line)
        except OSError:  # a process that just ended
            continue
        if status.get("Name") == "orca" and int(status["Uid"].split()[1]) == os.geteuid():
            found.append(int(entry))
    return sorted(found)


class Orca:
    def __init__(self, scratch):
        self.env = None
        self.scratch = scratch
        self.process = None
        self.terminal = None
        self.note = None  # how it runs, when that is not as it should
        self.chunks = []
        self.lock = threading.Lock()

    def _read(self, master):
        """Collects the log until Orca's end closes the terminal."""
        while True:
            try:
                data = os.read(master, 65536)
            except OSError:
                break
            if not data:
                break
            with self.lock:
                self.chunks.append(data)
        os.close(master)

    def output(self):
        """The end of what Orca wrote on its own output, for reports."""
        return log_text(os.path.join(self.scratch, "orca.log"), 2000)

    def start(self, env):
        self.env = dict(env)
        if not shutil.which("orca"):
            raise Failure("orca is not installed (tools/setup.sh installs it)")
        master, self.terminal = os.openpty()
        tty.setraw(self.terminal)
        threading.Thread(target=self._read, args=(master,), daemon=True).start()
        isolate = self.isolation()
        with open(os.path.join(self.scratch, "orca.log"), "wb") as log:
            self.process = subprocess.Popen(
                isolate + ["orca", "--debug-file", os.ttyname(self.terminal)], env=self.env,
                stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                preexec_fn=die_with_test)
        try:
            wait_until("Orca to start", lambda: "Screen reader on." in self.spoken(0),
                       timeout=READY)
        except Timeout:
            others = [] if isolate else other_orcas()
            if self.process.poll() is not None and others:
                # One started between the look above and Orca's own.
                raise Skip("another Orca of this user (pid %s) started meanwhile, and this one"
                           " refused to run beside it" % " ".join(map(str, others)))
            raise Failure("Orca did not start; its log ends: %s" % self.text()[-1500:])

    def isolation(self):
        """Orca refuses to start while any other Orca of the same user runs,
        such as the user's own screen reader, and `orca --replace` would end
        that one. In a PID namespace of its own, Orca sees no other and the
        user's is left alone: the command prefix for that. Where no namespace
        can be made (some containers and chroots), Orca runs without one when
        no other Orca of the user runs; otherwise the scenario is skipped."""
        isolate = ["unshare", "--pid", "--fork", "--mount-proc", "--kill-child=SIGTERM"]
        if os.geteuid() != 0:
            isolate[1:1] = ["--user", "--map-current-user"]
        probe = subprocess.run(isolate + ["true"], capture_output=True, text=True, timeout=READY,
                               stdin=subprocess.DEVNULL)
        if probe.returncode == 0:
            return isolate
        why = (probe.stderr.strip().splitlines() or ["status %d" % probe.returncode])[-1]
        others = other_orcas()
        if others:
            raise Skip("no PID namespace can be made here (%s), and another Orca of this"
                       " user runs (pid %s): a second Orca would refuse to start, and"
                       " replacing it would stop that user's screen reader" % (
                           why, " ".join(map(str, others))))
        self.note = ("no PID namespace can be made here (%s); no other Orca of this user runs,"
                     " so Orca runs without one" % why)
        return []

    def stop(self):
        """Ends Orca, the gentle way first. In its PID namespace Orca is the
        namespace's first process, which SIGTERM ends only through Orca's
        own shutdown: on a busy machine that may take longer than a run
        waits for its processes to end, so Orca is killed after 5 s; with
        it, every process of its namespace ends."""
        if self.process and self.process.poll() is None:
            inner = self.children(self.process.pid)
            end_processes([self.process])  # Orca 47 may not end on SIGTERM: killed after 5 s
            end = time.monotonic() + 5
            while any(map(self.running, inner)) and time.monotonic() < end:
                time.sleep(0.05)
            for pid in filter(self.running, inner):
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
        if self.terminal is not None:
            os.close(self.terminal)
            self.terminal = None
            with open(os.path.join(self.scratch, "orca-debug.log"), "w", encoding="utf-8") as f:
                f.write(self.text())

    @staticmethod
    def children(pid):
        """The pids of a process's children (the namespace's Orca, under
        unshare)."""
        try:
            with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
                return [int(p) for p in f.read().split()]
        except OSError:
            return []

    @staticmethod
    def running(pid):
        """Whether a process runs (a zombie, ended but not yet waited for,
        does not)."""
        try:
            with open("/proc/%d/stat" % pid) as f:
                stat = f.read()
            return stat[stat.rindex(")") + 2] != "Z"
        except (OSError, IndexError):
            return False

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
        except Timeout:
            raise Failure("Orca did not speak %s; it spoke: %r" % (parts, self.spoken(mark)))
