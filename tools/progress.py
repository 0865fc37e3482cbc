#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""Runs one long step of a build with its output in a log, and says how far
it is.

Usage: tools/progress.py [--interval S] [--grace S] [--tail N] --log FILE
                         NAME COMMAND [ARG...]

COMMAND runs with its standard output and error appended to FILE (made,
with its folder, when missing) and its input from /dev/null, in a session of
its own. Meanwhile, on standard error, the step's state: NAME, the time so
far and the newest `[n/N]` line that the step wrote (ninja's steps; CMake's
Makefiles' `[ n%]` too), or, before any or 50 lines after the last, its
newest line that is not blank (a configure step's checks, an install). On a
terminal that line is rewritten in place twice a second; elsewhere (CI logs)
a line is printed every S seconds (--interval, default 10). At the end one
line: `NAME: done in TIME`, or, on a failure, the tail of what the step wrote
(its last N lines, --tail, default 40, after the first 20 from its first
`FAILED:` or `CMake Error` line when that lies further up) and `NAME: failed
with status X after TIME (log: FILE)`.

It ends when COMMAND's own process ends, whatever else the step left running
or holding the log. On SIGINT (Ctrl-C), SIGTERM or SIGHUP the step's whole
session is sent SIGTERM, and SIGKILL when any of it is still there S seconds
later (--grace, default 10) or at a second signal; then this ends by the
same signal it got.

Exit status: COMMAND's own; 128+n when it was killed by signal n; death by
the signal it got when interrupted (so 130 to a shell after Ctrl-C); 127
when COMMAND is not found, 126 when it cannot be run; 2 on a wrong usage.
"""

import argparse
import collections
import ctypes
import os
import re
import signal
import subprocess
import sys
import time

POLL = 0.1          # seconds between looks at the step and its log
TTY_REFRESH = 0.5   # seconds between rewrites of the line on a terminal
KILL_WAIT = 5.0     # seconds to wait for the step's end after SIGKILL

STEP_LINE = re.compile(r'^\s*\[\s*(\d+/\d+|\d+%)\s*\]')
ERROR_LINE = re.compile(r'^(FAILED: |CMake Error)')
CONTROL = re.compile(r'\x1b\[[0-9;?]*[ -/]*[@-~]|[\x00-\x08\x0b-\x1f\x7f]')
FAILURE_HEAD = 20
STALE_STEP = 50     # other lines after a step line that make it old news
LINE_MAX = 200     # characters of a state line when not on a terminal


def duration(seconds):
    """4.2 s, 42 s, 7 min 02 s, 1 h 05 min."""
    if seconds < 10:
        return f'{seconds:.1f} s'
    s = int(seconds)
    if s < 60:
        return f'{s} s'
    if s < 3600:
        return f'{s // 60} min {s % 60:02d} s'
    return f'{s // 3600} h {s % 3600 // 60:02d} min'


def clock(seconds):
    """The time so far on the state line: 0:42, 7:02, 1:05:00."""
    s = int(seconds)
    if s < 3600:
        return f'{s // 60}:{s % 60:02d}'
    return f'{s // 3600}:{s % 3600 // 60:02d}:{s % 60:02d}'


class LogReader:
    """Follows what the step appends to the log, from where it started."""

    def __init__(self, path, start):
        self.path = path
        self.offset = start
        self.start = start
        self.partial = ''
        self.step_line = ''
        self.last_line = ''
        self.since_step = 0     # lines since the newest step line

    def _take(self, line):
        line = CONTROL.sub('', line).strip()
        if not line:
            return
        if STEP_LINE.match(line):
            self.step_line = line
            self.since_step = 0
        else:
            self.since_step += 1
        self.last_line = line

    def update(self):
        try:
            with open(self.path, 'rb') as f:
                f.seek(self.offset)
                data = f.read(1 << 22)
        except OSError:
            return
        if not data:
            return
        self.offset += len(data)
        text = self.partial + data.decode('utf-8', errors='replace')
        # Progress lines that rewrite themselves end in a carriage return.
        lines = re.split(r'\r\n|\r|\n', text)
        self.partial = lines.pop()
        for line in lines:
            self._take(line)

    def state(self):
        """The step's newest [n/N] line, unless other lines have long
        followed it (the build is over: the installing, the tests); else its
        newest line; else ''."""
        partial = CONTROL.sub('', self.partial).strip()
        if partial and STEP_LINE.match(partial):
            return partial
        if self.step_line and self.since_step <= STALE_STEP:
            return self.step_line
        return self.last_line or partial

    def failure_text(self, tail):
        """The lines to show after a failure (see the usage)."""
        head = []
        last = collections.deque(maxlen=tail)
        count = 0
        first_error = None
        try:
            with open(self.path, 'rb') as f:
                f.seek(self.start)
                for raw in f:
                    line = raw.decode('utf-8', errors='replace').rstrip('\r\n')
                    if first_error is None and ERROR_LINE.match(line):
                        first_error = count
                    if first_error is not None and len(head) < FAILURE_HEAD:
                        head.append(line)
                    last.append(line)
                    count += 1
        except OSError as e:
            return [f'(the log cannot be read: {e})']
        if first_error is None or first_error >= count - tail:
            return list(last)
        gap = count - tail - (first_error + len(head))
        if gap <= 0:
            return head[:len(head) + gap] + list(last)
        return head + [f'[... {gap} lines ...]'] + list(last)


class Display:
    """The state line on standard error: in place on a terminal, else one
    line every few seconds."""

    def __init__(self, name, interval):
        self.name = name
        self.interval = interval
        try:
            self.tty = os.isatty(sys.stderr.fileno())
        except (OSError, ValueError):
            self.tty = False
        self.shown = False
        self.next_at = 0.0

    def _write(self, text):
        try:
            sys.stderr.write(text)
            sys.stderr.flush()
        except (OSError, ValueError):
            pass            # no one is reading: the step goes on all the same

    def _width(self):
        try:
            columns = os.get_terminal_size(sys.stderr.fileno()).columns
        except OSError:
            columns = 0
        return columns if columns > 0 else 80   # a terminal that gives none

    def tick(self, now, elapsed, state):
        if now < self.next_at:
            return
        line = f'{self.name} {clock(elapsed)}'
        if state:
            line += f' {state}'
        if self.tty:
            self.next_at = now + TTY_REFRESH
            self._write('\r\x1b[K' + line[:max(self._width() - 1, 1)])
            self.shown = True
        elif elapsed >= self.interval:
            # The first line after one interval, so that a short step
            # prints its result alone.
            self.next_at = now + self.interval
            self._write(line[:LINE_MAX] + '\n')
        else:
            self.next_at = now + self.interval - elapsed

    def clear(self):
        if self.tty and self.shown:
            self._write('\r\x1b[K')
            self.shown = False

    def say(self, text):
        self.clear()
        self._write(text + '\n')


try:
    LIBC = ctypes.CDLL(None, use_errno=True)
except OSError:
    LIBC = None
PR_SET_PDEATHSIG = 1


def no_orphans():
    """In the step's process, before COMMAND runs: it gets SIGKILL when this
    program dies without stopping it (killed itself). Loaded beforehand, so
    that nothing is loaded between fork and exec."""
    if LIBC is not None:
        LIBC.prctl(PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)


def group_alive(pgid):
    """Whether a process of the group still runs. Zombies do not count: the
    orphans among them wait for a reaper that may be slow."""
    try:
        os.killpg(pgid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    try:
        entries = os.listdir('/proc')
    except OSError:
        return True
    for entry in entries:
        if not entry.isdigit():
            continue
        try:
            with open(f'/proc/{entry}/stat', 'rb') as f:
                stat = f.read()
        except OSError:
            continue        # ended meanwhile
        # pid (comm) state ppid pgrp ...; comm may hold anything but ')'.
        fields = stat[stat.rfind(b')') + 2:].split()
        if len(fields) > 2 and int(fields[2]) == pgid and fields[0] != b'Z':
            return True
    return False


def signal_group(pgid, sig):
    try:
        os.killpg(pgid, sig)
    except (ProcessLookupError, PermissionError):
        pass


def main():
    parser = argparse.ArgumentParser(
        prog='progress.py',
        description='Runs a long step with its output in a log and says how far it is.')
    parser.add_argument('--log', required=True, help='the log the step\'s output is appended to')
    parser.add_argument('--interval', type=float, default=10.0,
                        help='seconds between lines when not on a terminal (10)')
    parser.add_argument('--grace', type=float, default=10.0,
                        help='seconds from SIGTERM to SIGKILL when interrupted (10)')
    parser.add_argument('--tail', type=int, default=40,
                        help='lines of the log shown after a failure (40)')
    parser.add_argument('name')
    parser.add_argument('command', nargs=argparse.REMAINDER)
    args = parser.parse_args()
    if args.command[:1] == ['--']:
        del args.command[0]
    if not args.command:
        parser.error('no COMMAND')
    if args.interval <= 0 or args.grace < 0 or args.tail < 0:
        parser.error('--interval must be above 0, --grace and --tail not below')

    name = args.name
    log_path = os.path.abspath(args.log)
    try:
        os.makedirs(os.path.dirname(log_path), exist_ok=True)
        log = open(log_path, 'ab')
    except OSError as e:
        print(f'{name}: cannot open the log {log_path}: {e}', file=sys.stderr)
        return 1
    start_offset = log.tell()

    # The signals are caught before the step starts, so that none falls
    # between its start and the loop that watches it.
    got = []
    def on_signal(signum, _frame):
        got.append(signum)
    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, on_signal)

    began = time.monotonic()
    try:
        step = subprocess.Popen(args.command, stdin=subprocess.DEVNULL, stdout=log,
                                stderr=log, start_new_session=True,
                                preexec_fn=no_orphans)
    except OSError as e:
        log.close()
        print(f'{name}: cannot run {args.command[0]}: {e.strerror}', file=sys.stderr)
        return 127 if isinstance(e, FileNotFoundError) else 126
    log.close()
    pgid = step.pid         # the session's leader, and its group's

    reader = LogReader(log_path, start_offset)
    display = Display(name, args.interval)
    stopping_since = None   # when SIGTERM went to the step
    killed_at = None        # when SIGKILL went
    while True:
        status = step.poll()
        now = time.monotonic()
        if got and stopping_since is None:
            stopping_since = now
            signal_group(pgid, signal.SIGTERM)
        if stopping_since is not None:
            if killed_at is None and (len(got) > 1 or now - stopping_since >= args.grace):
                killed_at = now
                signal_group(pgid, signal.SIGKILL)
            # Interrupted, the step is over when nothing of its group is
            # left, or a little after SIGKILL whatever is (a process stuck in
            # the kernel, a zombie no one reaps).
            if (status is not None and not group_alive(pgid)) or \
               (killed_at is not None and now - killed_at >= KILL_WAIT):
                break
        elif status is not None:
            break
        reader.update()
        display.tick(now, now - began, reader.state())
        time.sleep(POLL)

    elapsed = duration(time.monotonic() - began)
    if stopping_since is not None:
        display.say(f'{name}: interrupted after {elapsed}; the step is stopped (log: {log_path})')
        sig = got[0]
        signal.signal(sig, signal.SIG_DFL)
        os.kill(os.getpid(), sig)
        return 128 + sig    # only when the signal is blocked
    if status == 0:
        display.say(f'{name}: done in {elapsed}')
        return 0
    display.clear()
    tail = reader.failure_text(args.tail) if args.tail else []
    code = status if status > 0 else 128 - status
    how = f'status {code}' if status > 0 else f'signal {-status} (status {code})'
    display.say('\n'.join(tail + [f'{name}: failed with {how} after {elapsed} (log: {log_path})']))
    return code


if __name__ == '__main__':
    sys.exit(main())
