#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""The core suite inside a browser engine's own WebAssembly compiler: the
suite built for a web page (core_tests_page) is served from 127.0.0.1 with
its harness page (tests/core/web/), opened in the engine headed on Xvfb, and
waited for. It passes only if

- the page's run ended with status 0, not on an error (a trap, an abort);
- GoogleTest's summary says that every test that ran passed or was skipped,
  and none failed;
- the tests that ran, by name, are those that the suite built for node
  lists (--gtest_list_tests): a run that left some out does not pass;
- every process the run started is gone at the end.

Usage: core_in_browser.py [--deadline S] ENGINE PAGE NODE SUITE
ENGINE is chromium, firefox or webkit; PAGE the folder of the harness page
and core_tests_page.js and .wasm; NODE the node program and SUITE the suite
built for node, which lists the tests.
Exit status: 0 passed, 1 failed, 77 when Xvfb cannot start here.
"""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.realpath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "outside"))
from outside import Display, Failure, Timeout, run_to_end, wait_until  # noqa: E402
import browsers  # noqa: E402
from harness.serving import HoldingServer as Server  # noqa: E402
import websocket  # noqa: E402
from selenium.common.exceptions import TimeoutException, WebDriverException  # noqa: E402

# The suite's own run in the page: about 2 s in Chromium and Firefox, 4 s in
# WebKitGTK, whose JavaScriptCore compiles on the page's thread here
# (browsers.py); the rest is room for a machine busy with other builds.
SUITE_DEADLINE = 90.0
# The rest of the run but its end: the listing of the tests, the browser's
# start, the page's load. Every wait has its own deadline; the sum of these
# two is the whole run's, which also ends a call into a browser that never
# answers (a page whose program never gives its thread back), which a
# driver may wait for without end.
BEYOND_THE_SUITE = 90.0
# The browser's end, before what is left of it is ended by force.
STOP_DEADLINE = 30.0
LIST_DEADLINE = 60.0
PAGE_FILES = ("index.html", "harness.js", "core_tests_page.js", "core_tests_page.wasm")
LANGUAGE = "it-IT"  # as the page's run; WebKitGTK takes it as the locale, which is here

# GoogleTest's lines (its output without colour).
RAN = re.compile(r"^\[==========\] (\d+) tests? from \d+ test suites? ran\.")
PASSED = re.compile(r"^\[  PASSED  \] (\d+) tests?\.")
SKIPPED = re.compile(r"^\[  SKIPPED \] (\d+) tests?, listed below:")
FAILED = re.compile(r"^\[  FAILED  \] (\d+) tests?, listed below:")
ENDED = re.compile(r"^\[ +(OK|SKIPPED|FAILED) +\] (\S+) \(\d+ ms\)")


class OutOfTime(Failure):
    """The whole run's deadline passed (not the end of one wait)."""


def listed_tests(node, suite):
    """The full names of the tests that `suite`, run by `node`, lists."""
    try:
        done = subprocess.run([node, suite, "--gtest_list_tests"], capture_output=True,
                              text=True, timeout=LIST_DEADLINE, stdin=subprocess.DEVNULL)
    except subprocess.TimeoutExpired:
        raise Failure("%s %s --gtest_list_tests did not end within %.0f s"
                      % (node, suite, LIST_DEADLINE))
    if done.returncode != 0:
        raise Failure("%s %s --gtest_list_tests ended with status %d: %s"
                      % (node, suite, done.returncode, done.stderr.strip()[-500:]))
    names, group = [], None
    for line in done.stdout.splitlines():
        # "Suite." then "  Test", each perhaps followed by "  # the parameter".
        item = line.split("#")[0].rstrip()
        if re.fullmatch(r"\S+\.", item):
            group = item
        elif item.startswith("  ") and group and item.strip():
            # A disabled test is listed, but runs only when asked for.
            if not (group.startswith("DISABLED_") or item.strip().startswith("DISABLED_")):
                names.append(group + item.strip())
    if not names:
        raise Failure("%s --gtest_list_tests lists no test: %r" % (suite, done.stdout[-500:]))
    return names


def verdict(status, lines, listed):
    """What is wrong with a run that ended with `status` having printed
    `lines`, against the tests `listed`; None when it passed."""
    problems = []
    if status != "0":
        problems.append("the suite ended with status %s" % status)
    counts = {}
    for pattern, key in ((RAN, "ran"), (PASSED, "passed"), (SKIPPED, "skipped"),
                         (FAILED, "failed")):
        found = [int(m.group(1)) for m in map(pattern.match, lines) if m]
        if len(found) > 1:
            problems.append("GoogleTest's \"%s\" line appears %d times" % (key, len(found)))
        counts[key] = found[0] if found else 0
    if not any(map(RAN.match, lines)) or not any(map(PASSED.match, lines)):
        problems.append("no GoogleTest summary with \"[  PASSED  ]\" in what the suite printed")
    elif counts["passed"] + counts["skipped"] != counts["ran"]:
        problems.append("%d tests ran, of which %d passed, %d were skipped and %d failed" % (
            counts["ran"], counts["passed"], counts["skipped"], counts["failed"]))
    ended = {m.group(2): m.group(1) for m in map(ENDED.match, lines) if m}
    failed = sorted(name for name, how in ended.items() if how == "FAILED")
    if failed:
        problems.append("failed: %s" % ", ".join(failed))
    missing = [name for name in listed if name not in ended]
    unknown = sorted(set(ended) - set(listed))
    if counts["ran"] != len(listed) or missing or unknown:
        problems.append("%d tests ran, %d are listed; not run: %s; not listed: %s" % (
            counts["ran"], len(listed), ", ".join(missing) or "none",
            ", ".join(unknown) or "none"))
    return "; ".join(problems) or None


class Run:
    def __init__(self, args):
        self.args = args
        self.page = os.path.realpath(args.page)
        self.scratch = tempfile.mkdtemp(prefix="quorvel-core-in-browser-")
        os.chmod(self.scratch, 0o700)
        self.display = Display(self.scratch)
        self.server = None
        self.browser = None
        self.mark = self.scratch
        self.doing = "starting"  # what the run was doing, for a failure's message

    def main(self):
        signal.signal(signal.SIGALRM, self.out_of_time)
        self.deadline = self.args.deadline + BEYOND_THE_SUITE
        signal.setitimer(signal.ITIMER_REAL, self.deadline)
        try:
            self.steps()
        except (WebDriverException, websocket.WebSocketException, OSError) as e:
            # Selenium's message without the driver's stack of addresses.
            said = (e.msg if isinstance(e, WebDriverException) else None) or str(e)
            raise Failure("%s: %s: %s%s" % (self.args.engine, type(e).__name__,
                                             said.strip()[:500], self.console()))

    def steps(self):
        started = time.monotonic()
        self.doing = "listing the tests"
        listed = listed_tests(self.args.node, self.args.suite)
        for name in PAGE_FILES:
            if not os.path.isfile(os.path.join(self.page, name)):
                raise Failure("no %s in %s" % (name, self.page))
        engine = browsers.ENGINES[self.args.engine]
        self.display.start()
        env = dict(self.display.env, **{browsers.MARK: self.mark})
        self.server = Server(self.page)
        url = self.server.url + "index.html"
        print("%s, %s from %s; %d tests listed by %s" % (
            engine.name, url, self.page, len(listed), self.args.suite), flush=True)
        self.browser = engine(env, self.scratch, LANGUAGE)
        self.doing = "starting %s" % engine.name
        self.browser.start()
        opened = time.monotonic()
        self.doing = "opening the page"
        try:
            self.browser.open(url)
        except (TimeoutException, websocket.WebSocketTimeoutException, Timeout) as e:
            raise Failure("the page did not load within %.0f s (a program that holds the "
                          "page's thread keeps the driver waiting): %s: %s" % (
                              browsers.LOAD_DEADLINE, type(e).__name__,
                              ((getattr(e, "msg", None) or str(e)).strip())[:300]))
        self.doing = "waiting for the suite's end"
        ending = self.wait_end()
        self.doing = "reading the suite's output"
        print("the suite's run in the page: %.1f s" % (time.monotonic() - opened), flush=True)
        lines = ending.get("lines") or []
        if ending.get("error"):
            problem = "the suite stopped on an error: %s" % ending["error"]
        else:
            problem = verdict(ending.get("status"), lines, listed)
        if problem:
            raise Failure("%s in %s; it printed:\n%s%s" % (
                problem, engine.name, "\n".join(lines[-60:]), self.console()))
        summary = max(i for i, line in enumerate(lines) if RAN.match(line))
        print("\n".join(lines[summary:]))
        skipped = [m.group(2) for m in map(ENDED.match, lines) if m and m.group(1) == "SKIPPED"]
        print("%d of %d listed tests passed in %s%s; %.1f s in all" % (
            len(listed) - len(skipped), len(listed), engine.name,
            ", skipped: " + ", ".join(skipped) if skipped else "",
            time.monotonic() - started))

    def wait_end(self):
        """The page's record of the suite's run once it has ended. While the
        suite runs, the page's thread is the suite's: a question to the page
        may wait for the run's end, or run out of time in the driver, which
        is no end."""
        seen = {}

        def ended():
            try:
                seen["status"] = self.browser.evaluate(
                    "document.documentElement.dataset.coreTests")
            except (TimeoutException, websocket.WebSocketTimeoutException) as e:
                seen["status"] = "(no answer: %s)" % type(e).__name__
                return None
            if seen["status"] in (None, "loading", "running"):
                return None
            return self.browser.evaluate("window.quorvelCoreTests")
        try:
            return wait_until("the suite's run in the page to end", ended,
                              timeout=self.args.deadline, interval=0.25)
        except Timeout:
            try:
                lines = self.browser.evaluate(
                    "window.quorvelCoreTests ? quorvelCoreTests.lines : []") or []
                printed = "the suite printed %d lines, ending:\n%s" % (
                    len(lines), "\n".join(lines[-20:]))
            except (TimeoutException, websocket.WebSocketTimeoutException):
                printed = "the page does not answer"
            raise Failure("the suite's run in %s did not end within %.0f s: the page says %s;"
                          " %s%s" % (self.browser.name, self.args.deadline, seen.get("status"),
                                     printed, self.console()))

    def console(self):
        """What the page's console and the browser's log said, for a
        failure's message."""
        if not self.browser:
            return ""
        errors, log = self.browser.console_report()
        return "\nthe console shows %s%s" % (
            " | ".join(errors) if errors else "no error",
            "\nthe browser's log ends:\n%s" % "\n".join(log) if log else "")

    def out_of_time(self, number, frame):
        raise OutOfTime("the run did not end within %.0f s: it was %s" % (self.deadline,
                                                                       self.doing))

    def stop(self):
        # A browser whose page never answers may not end when asked: what is
        # left of it is ended below.
        signal.setitimer(signal.ITIMER_REAL, STOP_DEADLINE)
        self.deadline = STOP_DEADLINE
        self.doing = "ending the browser"
        unended = None
        try:
            if self.browser:
                self.browser.stop()
        except Exception as e:  # whatever the driver's state, end the processes
            unended = "%s did not end when asked (%s)" % (self.args.engine, e)
        finally:
            signal.setitimer(signal.ITIMER_REAL, 0)
        if self.server:
            self.server.stop()
        left = browsers.end_marked(self.mark)
        self.display.stop()
        shutil.rmtree(self.scratch, ignore_errors=True)
        if unended or left:
            raise Failure("%s; processes of the browser were left and had to be ended: %s" % (
                unended or "the browser ended", left or "none"))


def parse():
    parser = argparse.ArgumentParser(description="Quorvel's core suite in a browser engine.")
    parser.add_argument("engine", choices=sorted(browsers.ENGINES), metavar="ENGINE")
    parser.add_argument("page", metavar="PAGE",
                        help="the folder of the harness page and core_tests_page.js and .wasm")
    parser.add_argument("node", metavar="NODE", help="the node program")
    parser.add_argument("suite", metavar="SUITE", help="the suite built for node")
    parser.add_argument("--deadline", type=float, default=SUITE_DEADLINE, metavar="S",
                        help="seconds for the suite's run in the page")
    return parser.parse_args()


def main():
    return run_to_end(Run(parse()), "core suite in the browser")


if __name__ == "__main__":
    sys.exit(main())
