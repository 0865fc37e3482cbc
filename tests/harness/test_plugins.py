# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""A test runs the same whatever else is installed: tests/conftest.py loads
the page's fixtures only where Selenium imports, and loading them must
read nothing. Once, the build's table was read at their import, and the
installed package's tests (run without QUORVEL_FORM) stopped with
"QUORVEL_FORM is not set" on a machine that had python3-selenium, and
passed on one without.

Each case runs the suites' own pytest (tests/pytest.ini, tests/conftest.py)
on the desktop's test files as the installed package's tests do, without
QUORVEL_FORM, with Selenium and with Selenium made unimportable (the
`table` fixture, the one reader of the table, is test_run.py's).
"""

import os
import subprocess
import sys

import pytest

TESTS = os.path.dirname(os.path.dirname(os.path.realpath(__file__)))
# The installed package's tests (debian/tests/identity and acceptance).
DESKTOP_FILES = ("display/test_identity.py", "acceptance/test_desktop.py")
# Runs pytest with Selenium unimportable, as on a machine without it.
WITHOUT_SELENIUM = ("import sys; sys.modules['selenium'] = None; import pytest; "
                    "sys.exit(pytest.main(sys.argv[1:]))")


def selenium_installed():
    return subprocess.run([sys.executable, "-c", "import selenium, websocket"],
                          capture_output=True, timeout=60).returncode == 0


def suites_pytest(command, scratch, *args):
    """The suites' pytest run by `command` in `scratch`, with none of the
    environment's QUORVEL_*."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("QUORVEL_")}
    env["PYTHONDONTWRITEBYTECODE"] = "1"
    return subprocess.run(
        command + ["-c", os.path.join(TESTS, "pytest.ini"), "--rootdir", TESTS,
                   "--basetemp", os.path.join(scratch, "run"), *args],
        env=env, cwd=scratch, capture_output=True, text=True, timeout=120,
        stdin=subprocess.DEVNULL)


@pytest.mark.parametrize("selenium", [True, False], ids=["with Selenium", "without Selenium"])
@pytest.mark.parametrize("name", DESKTOP_FILES)
def test_desktop_tests_load_without_the_table_whatever_is_installed(scratch, selenium, name):
    if selenium and not selenium_installed():
        pytest.skip("Selenium is not installed here: the case without it is the only one")
    command = [sys.executable, "-m", "pytest"] if selenium else [sys.executable, "-c",
                                                                 WITHOUT_SELENIUM]
    # --fixtures imports every plugin and the test file, and lists the
    # fixtures: the page's among them exactly when Selenium is there.
    done = suites_pytest(command, scratch, "--fixtures", os.path.join(TESTS, name))
    where = "%s, %s Selenium" % (name, "with" if selenium else "without")
    assert done.returncode == 0, "%s: status %d:\n%s%s" % (
        where, done.returncode, done.stdout[-3000:], done.stderr[-3000:])
    listed = {line.split()[0] for line in done.stdout.splitlines() if line[:1].isalpha()}
    assert "program" in listed and "table" in listed, \
        "%s: the desktop's fixtures are not all there: %s" % (where, sorted(listed))
    assert ("held_site" in listed) == selenium, \
        "%s: the page's fixtures are %s" % (where, "missing" if selenium else "loaded")
