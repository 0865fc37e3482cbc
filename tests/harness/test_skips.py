# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""./test.sh's last lines (harness/skips.py) list every test that did not
run and every pytest case that skipped, with the reason: read from a real
CTest run's JUnit file (ctest --output-junit) and real pytest reports, of a
small project of the test's own in which each kind of skip happens once,
beside a test that passes and one that fails."""

import os
import subprocess
import sys

TESTS = os.path.dirname(os.path.dirname(os.path.realpath(__file__)))
SKIPS = os.path.join(TESTS, "harness", "skips.py")

PYTEST_FILE = '''
import pytest

def test_runs():
    pass

def test_needs_a_tool():
    pytest.skip("the tool is not installed")
'''
ALL_SKIP_FILE = '''
import pytest

def test_one():
    pytest.skip("no display here")
'''
# Each test: pytest's with its report in reports/<name>.xml, 77 when every
# case skipped (harness/fixtures/run.py), as cmake/QuorvelPytest.cmake has it.
PROJECT = '''
cmake_minimum_required(VERSION 3.25)
project(skips NONE)
enable_testing()
set(pytest {python} -m pytest -p no:cacheprovider -p harness.fixtures.run)
add_test(NAME passes COMMAND true)
add_test(NAME fails COMMAND false)
add_test(NAME says_why COMMAND sh -c "echo looking; echo the tree is not a git checkout; exit 77")
add_test(NAME cases_skip COMMAND ${{pytest}} --junitxml={reports}/cases_skip.xml {some})
add_test(NAME every_case_skips COMMAND ${{pytest}} --junitxml={reports}/every_case_skips.xml {every})
add_test(NAME no_program COMMAND {scratch}/no-such-program)
set_tests_properties(says_why cases_skip every_case_skips PROPERTIES SKIP_RETURN_CODE 77)
set_tests_properties(cases_skip every_case_skips PROPERTIES ENVIRONMENT PYTHONPATH={tests})
'''


def write(path, text):
    with open(path, "w") as f:
        f.write(text)
    return path


def test_listing_names_each_skip_with_its_reason(scratch):
    reports = os.path.join(scratch, "reports")
    source = os.path.join(scratch, "source")
    os.makedirs(source)
    some = write(os.path.join(scratch, "test_some.py"), PYTEST_FILE)
    every = write(os.path.join(scratch, "test_every.py"), ALL_SKIP_FILE)
    write(os.path.join(source, "CMakeLists.txt"), PROJECT.format(
        python=sys.executable, reports=reports, some=some, every=every, scratch=scratch,
        tests=TESTS))
    tree = os.path.join(scratch, "tree")
    subprocess.run(["cmake", "-S", source, "-B", tree, "-G", "Ninja"], check=True,
                   capture_output=True, timeout=120, stdin=subprocess.DEVNULL)
    junit = os.path.join(tree, "ctest.xml")
    ran = subprocess.run(["ctest", "--output-junit", junit], cwd=tree, capture_output=True,
                         text=True, timeout=120, stdin=subprocess.DEVNULL)
    assert ran.returncode != 0, "ctest passed with a failing test:\n" + ran.stdout
    listed = subprocess.run([sys.executable, SKIPS, junit, reports], capture_output=True,
                            text=True, timeout=60, stdin=subprocess.DEVNULL)
    assert listed.returncode == 0, listed.stderr
    assert listed.stdout.splitlines() == [
        "Skipped, with the reason:",
        "  says_why (not run): the tree is not a git checkout",
        "  cases_skip: test_some::test_needs_a_tool: the tool is not installed",
        "  every_case_skips (not run): test_every::test_one: no display here",
        "  no_program (not run): Unable to find executable: %s/no-such-program" % scratch,
        "Skipped: 4 (CTest tests not run, and cases of the pytest runs), in a run of 6 CTest"
        " tests.",
    ], "skips.py listed:\n%s\nafter ctest said:\n%s" % (listed.stdout, ran.stdout)


def test_listing_says_none_when_nothing_skipped(scratch):
    junit = write(os.path.join(scratch, "ctest.xml"), '<?xml version="1.0"?>\n'
                  '<testsuite tests="1"><testcase name="passes" status="run">'
                  '<system-out/></testcase></testsuite>\n')
    listed = subprocess.run([sys.executable, SKIPS, junit, os.path.join(scratch, "none")],
                            capture_output=True, text=True, timeout=60,
                            stdin=subprocess.DEVNULL)
    assert (listed.returncode, listed.stdout) == (
        0, "Skipped: none (1 CTest tests, every pytest case run).\n"), listed


def test_listing_of_an_unreadable_run_fails(scratch):
    listed = subprocess.run([sys.executable, SKIPS, os.path.join(scratch, "missing.xml"),
                             scratch], capture_output=True, text=True, timeout=60,
                            stdin=subprocess.DEVNULL)
    assert listed.returncode == 2 and "cannot read" in listed.stderr, listed
