# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""The core inside a browser engine, as the web tests of the core see it:

- the core suite built for a web page (core_tests_page) and its harness
  page (tests/core/web/): the tests that the suite built for node lists
  (listed_tests), the page's record of the suite's run once it has ended
  (wait_end), and GoogleTest's verdict on what the run printed (verdict);
- driver_errors(engine): a driver's or a socket's error, raised while a test
  talks to a browser, as a Failure that names the engine and the driver's
  message without its stack of addresses.
"""

import contextlib
import re
import subprocess

import websocket
from selenium.common.exceptions import TimeoutException, WebDriverException

from harness.process import Failure, Timeout, wait_until

LIST_DEADLINE = 60.0  # node listing the suite's tests
PAGE_FILES = ("index.html", "harness.js", "core_tests_page.js", "core_tests_page.wasm")

# GoogleTest's lines (its output without colour).
RAN = re.compile(r"^\[==========\] (\d+) tests? from \d+ test suites? ran\.")
PASSED = re.compile(r"^\[  PASSED  \] (\d+) tests?\.")
SKIPPED = re.compile(r"^\[  SKIPPED \] (\d+) tests?, listed below:")
FAILED = re.compile(r"^\[  FAILED  \] (\d+) tests?, listed below:")
ENDED = re.compile(r"^\[ +(OK|SKIPPED|FAILED) +\] (\S+) \(\d+ ms\)")

# A question to a page whose thread is busy that the driver gave up on.
NO_ANSWER = (TimeoutException, websocket.WebSocketTimeoutException)


@contextlib.contextmanager
def driver_errors(engine):
    """Inside: a driver's, a WebSocket's or the system's error comes out as
    a Failure naming `engine` and the error's own message."""
    try:
        yield
    except (WebDriverException, websocket.WebSocketException, OSError) as e:
        said = (e.msg if isinstance(e, WebDriverException) else None) or str(e)
        raise Failure("%s: %s: %s" % (engine, type(e).__name__, said.strip()[:500])) from None


def listed_tests(node, suite):
    """The full names of the tests that `suite`, run by `node`, lists, but
    the disabled ones, which run only when asked for."""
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
            if not (group.startswith("DISABLED_") or item.strip().startswith("DISABLED_")):
                names.append(group + item.strip())
    if not names:
        raise Failure("%s --gtest_list_tests lists no test: %r" % (suite, done.stdout[-500:]))
    return names


def verdict(status, lines, listed):
    """What is wrong with a run that ended with `status` having printed
    `lines`, against the tests `listed`; None when it passed: status 0,
    one GoogleTest summary whose tests all passed or were skipped, none
    failed, and every listed test ran and no other."""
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


def wait_end(browser, deadline):
    """The harness page's record of the suite's run, {status, lines, error},
    once the run has ended, within `deadline` seconds. While the suite
    runs, the page's thread is the suite's: a question to the page may wait
    for the run's end, or run out of time in the driver, which is no end."""
    seen = {}

    def ended():
        try:
            seen["status"] = browser.evaluate("document.documentElement.dataset.coreTests")
        except NO_ANSWER as e:
            seen["status"] = "(no answer: %s)" % type(e).__name__
            return None
        if seen["status"] in (None, "loading", "running"):
            return None
        return browser.evaluate("window.quorvelCoreTests")
    try:
        return wait_until("the suite's run in the page to end", ended, timeout=deadline,
                          interval=0.25)
    except Timeout:
        try:
            lines = browser.evaluate(
                "window.quorvelCoreTests ? quorvelCoreTests.lines : []") or []
            printed = "the suite printed %d lines, ending:\n%s" % (
                len(lines), "\n".join(lines[-20:]))
        except NO_ANSWER:
            printed = "the page does not answer"
        raise Failure("the suite's run in %s did not end within %.0f s: the page says %s; %s"
                      % (browser.name, deadline, seen.get("status"), printed))
