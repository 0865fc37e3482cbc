#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""Lists what a CTest run did not run, with the reason, so that a skip is
never hidden under "100% tests passed".

Usage: skips.py CTEST_JUNIT PYTEST_REPORTS
  CTEST_JUNIT: the JUnit file of the run (ctest --output-junit);
  PYTEST_REPORTS: the folder where each pytest run of it wrote
  <CTest test name>.xml (--junitxml, cmake/QuorvelPytest.cmake); a test
  without one there is no pytest run (or wrote none).

Prints, one a line: each CTest test not run (SKIP_RETURN_CODE, a missing
program, a test disabled), with the reasons its pytest run gives for its
cases if it has one, else the last line of its output or CTest's reason;
and each case that a pytest run of a test that did run skipped, with its
reason. Its last line counts them: "Skipped: none." when nothing was.
Reads only the two paths given. Exit status: 0 when the files could be
read (whatever was skipped: the run's own status is CTest's), 2 when the
CTest file cannot be read or is no JUnit.
"""

import os
import sys
import xml.etree.ElementTree as ElementTree


def pytest_skips(path):
    """(case, reason) of each skipped case of a pytest JUnit file; None when
    there is no such file."""
    try:
        root = ElementTree.parse(path).getroot()
    except (OSError, ElementTree.ParseError):
        return None
    found = []
    for case in root.iter("testcase"):
        skipped = case.find("skipped")
        if skipped is not None:
            name = case.get("name", "?")
            where = case.get("classname", "").rsplit(".", 1)[-1]
            found.append(("%s::%s" % (where, name) if where else name,
                          " ".join((skipped.get("message") or "").split()) or "(no reason)"))
    return found


def ctest_skip_reason(case):
    """The last line of a CTest test's output, else CTest's own reason."""
    out = (case.findtext("system-out") or "").strip().splitlines()
    skipped = case.find("skipped")
    own = skipped.get("message", "") if skipped is not None else ""
    return (out[-1].strip() if out else "") or own or "(no reason)"


def listing(ctest_junit, reports):
    """The lines to print."""
    root = ElementTree.parse(ctest_junit).getroot()
    lines = []
    tests = 0
    for case in root.iter("testcase"):
        tests += 1
        name = case.get("name", "?")
        cases = pytest_skips(os.path.join(reports, name + ".xml"))
        if case.get("status") == "notrun":
            if cases:
                lines += ["%s (not run): %s: %s" % (name, c, reason) for c, reason in cases]
            else:
                lines.append("%s (not run): %s" % (name, ctest_skip_reason(case)))
        elif cases:
            lines += ["%s: %s: %s" % (name, c, reason) for c, reason in cases]
    if lines:
        lines = ["Skipped, with the reason:"] + ["  " + line for line in lines]
        lines.append("Skipped: %d (CTest tests not run, and cases of the pytest runs), in a run"
                     " of %d CTest tests." % (len(lines) - 1, tests))
    else:
        lines.append("Skipped: none (%d CTest tests, every pytest case run)." % tests)
    return lines


def main(argv):
    if len(argv) != 3:
        print("usage: skips.py CTEST_JUNIT PYTEST_REPORTS", file=sys.stderr)
        return 2
    try:
        lines = listing(argv[1], argv[2])
    except (OSError, ElementTree.ParseError) as e:
        print("skips.py: cannot read %s: %s" % (argv[1], e), file=sys.stderr)
        return 2
    print("\n".join(lines))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
