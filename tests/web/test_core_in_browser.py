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
  lists (--gtest_list_tests, node's run being the reference): a run that
  left some out does not pass;
- every process the run started is gone at the end.

The build gives QUORVEL_CORE_TESTS_PAGE (the page's folder), QUORVEL_NODE
and QUORVEL_CORE_TESTS (the suite built for node).
"""

import time

import pytest

from harness import browsers
from harness.process import Failure, Timeout
from harness.webcore import (ENDED, NO_ANSWER, RAN, driver_errors, listed_tests, verdict,
                             wait_end)

LANGUAGE = "it-IT"  # as the page's run; WebKitGTK takes it as the locale, which is here
# The suite's own run in the page: about 2 s in Chromium and Firefox, 4 s in
# WebKitGTK, whose JavaScriptCore compiles on the page's thread here
# (harness/browsers.py); the rest is room for a machine busy with other
# builds.
SUITE_DEADLINE = 90.0
# The whole run but the browser's end: the listing of the tests, the
# browser's start, the page's load and the suite's run; then the browser's
# end (STOP_DEADLINE), all within CTest's 270 s.
RUN_DEADLINE = SUITE_DEADLINE + 90.0
STOP_DEADLINE = 30.0


@pytest.fixture(scope="module")
def listed(build, deadline):
    deadline.doing = "listing the tests"
    return listed_tests(build.path("QUORVEL_NODE"), build.path("QUORVEL_CORE_TESTS"))


def test_every_listed_core_test_passes_in_the_engine(listed, core_page, deadline,
                                                     bounded_browser, capsys):
    browser = bounded_browser
    url = core_page.url + "index.html"
    opened = time.monotonic()
    with driver_errors(browser.name):
        deadline.doing = "opening the page"
        try:
            browser.open(url)
        except NO_ANSWER + (Timeout,) as e:
            raise Failure("the page did not load within %.0f s (a program that holds the "
                          "page's thread keeps the driver waiting): %s: %s" % (
                              browsers.LOAD_DEADLINE, type(e).__name__,
                              ((getattr(e, "msg", None) or str(e)).strip())[:300])) from None
        deadline.doing = "waiting for the suite's end"
        ending = wait_end(browser, SUITE_DEADLINE)
    deadline.doing = "reading the suite's output"
    took = time.monotonic() - opened
    lines = ending.get("lines") or []
    if ending.get("error"):
        problem = "the suite stopped on an error: %s" % ending["error"]
    else:
        problem = verdict(ending.get("status"), lines, listed)
    assert problem is None, "%s in %s; it printed:\n%s" % (problem, browser.name,
                                                          "\n".join(lines[-60:]))
    summary = max(i for i, line in enumerate(lines) if RAN.match(line))
    skipped = [m.group(2) for m in map(ENDED.match, lines) if m and m.group(1) == "SKIPPED"]
    with capsys.disabled():
        print("\n%s, %s from %s; %d tests listed; the suite's run in the page: %.1f s\n%s\n"
              "%d of %d listed tests passed in %s%s" % (
                  browser.name, url, core_page.folder, len(listed), took,
                  "\n".join(lines[summary:]), len(listed) - len(skipped), len(listed),
                  browser.name, ", skipped: " + ", ".join(skipped) if skipped else ""))
