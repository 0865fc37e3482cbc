# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""The harness's own hooks (harness/fixtures/run.py, harness/report.py),
each run on small suites of its own in a pytest of their own (pytester):

- the exit status: 77 when every test skipped or was deselected, so that
  CTest says "not run", never "passed"; a failure stays a failure;
- the variants: a module's list, the run's option, a usage error for a
  value the module does not run, each of engine, web_server and server
  alike; the `only` marker deselects, whether or not the test takes the
  fixture;
- the `table` fixture: without the build's form.json, a failure that says
  so, for the test that asks for it alone;
- the report sections: a fixture's section goes with the tests under its
  node (a module's with every test of the module while it runs) and no
  other, ends with it, and one that cannot be had says why; one that gives
  nothing is left out.
"""

import json
import os

import pytest

TESTS = os.path.dirname(os.path.dirname(os.path.realpath(__file__)))
# Each failing report's sections (but pytest's captured output), as
# (node id, [titles]), one JSON line each, in SECTIONS_LOG.
CONFTEST = '''
import json
import os

pytest_plugins = ["harness.fixtures.run"]


def pytest_runtest_logreport(report):
    if report.failed:
        with open(os.environ["SECTIONS_LOG"], "a") as f:
            f.write(json.dumps([report.nodeid, [(t, text) for t, text in report.sections
                                                if not t.startswith("Captured")]]) + "\\n")
'''


@pytest.fixture
def suite(pytester, monkeypatch):
    """A folder for a suite that loads the harness's run.py, nothing of the
    environment's QUORVEL_* in its way."""
    monkeypatch.setenv("PYTHONPATH", TESTS)
    monkeypatch.setenv("SECTIONS_LOG", str(pytester.path / "sections.log"))
    for name in ("QUORVEL_SCRATCH_ROOT", "QUORVEL_FORM", "CI"):
        monkeypatch.delenv(name, raising=False)
    pytester.makeconftest(CONFTEST)
    return pytester


def run(suite, *args):
    return suite.runpytest_subprocess("-p", "no:cacheprovider", *args, timeout=120)


def collected(result):
    """The node ids a --collect-only -q run lists, less their file."""
    return sorted(line.split("::", 1)[1] for line in result.outlines if "::" in line)


EXIT_STATUS = [
    ("every test skipped", '''
def test_a():
    pytest.skip("not here")

def test_b():
    pytest.skip("nor here")
''', 77),
    ("skipped in its set-up", '''
@pytest.fixture
def missing():
    pytest.skip("a tool is not installed")

def test_a(missing):
    pass
''', 77),
    ("every test deselected", '''
@pytest.mark.only(engine="chromium")
def test_a():
    pass
''', 77),
    ("one passed beside a skip", '''
def test_a():
    pass

def test_b():
    pytest.skip("not here")
''', 0),
    ("a failure beside a skip", '''
def test_a():
    assert False

def test_b():
    pytest.skip("not here")
''', 1),
    ("an error in a set-up beside a skip", '''
@pytest.fixture
def broken():
    raise RuntimeError("no server")

def test_a(broken):
    pass

def test_b():
    pytest.skip("not here")
''', 1),
]


@pytest.mark.parametrize("source, status", [row[1:] for row in EXIT_STATUS],
                         ids=[row[0] for row in EXIT_STATUS])
def test_exit_status(suite, source, status):
    suite.makepyfile(test_suite="import pytest\n" + source)
    result = run(suite, "--engine=firefox")
    assert result.ret == status, "status %s, not %d:\n%s" % (result.ret, status, result.stdout.str())


# Each variant: (fixture, its option, the module's list, a module's values,
# a value the module does not run, every value).
VARIANTS = [
    ("engine", "--engine", "ENGINES", ("chromium", "webkit"), "firefox",
     ("chromium", "firefox", "webkit")),
    ("web_server", "--web-server", "WEB_SERVERS", ("caddy",), "nginx", ("nginx", "caddy")),
    ("server", "--server", "SERVERS", ("wayland",), "x11", ("x11", "wayland")),
]


@pytest.mark.parametrize("fixture, option, listed, values, other, every", VARIANTS,
                         ids=[row[0] for row in VARIANTS])
def test_variants_from_the_module_list_and_the_option(suite, fixture, option, listed, values,
                                                      other, every):
    suite.makepyfile(test_listed="%s = %r\n\ndef test_v(%s):\n    pass\n" % (
        listed, values, fixture))
    suite.makepyfile(test_default="def test_v(%s):\n    pass\n" % fixture)
    cases = {
        "the module's list": (["test_listed.py"], ["test_v[%s]" % v for v in values]),
        "every value by default": (["test_default.py"], ["test_v[%s]" % v for v in every]),
        "the option's value": (["test_listed.py", "%s=%s" % (option, values[0])],
                               ["test_v[%s]" % values[0]]),
    }
    for what, (args, wanted) in cases.items():
        result = run(suite, "--collect-only", "-q", *args)
        assert result.ret == 0 and collected(result) == sorted(wanted), \
            "%s, %s: status %s, collected %s, not %s:\n%s" % (
                fixture, what, result.ret, collected(result), sorted(wanted),
                result.stdout.str())
    # A value the module does not run stops the run at its collection.
    refused = run(suite, "--collect-only", "-q", "test_listed.py", "%s=%s" % (option, other))
    assert refused.ret == pytest.ExitCode.INTERRUPTED and \
        "runs with %s %s, not %s" % (fixture, ", ".join(values), other) in refused.stdout.str(), \
        "%s=%s for a module of %s: status %s:\n%s" % (
            option, other, values, refused.ret, refused.stdout.str())


ONLY = '''
import pytest


@pytest.mark.only(engine="chromium")
def test_takes(engine):
    pass


@pytest.mark.only(engine=("chromium", "webkit"))
def test_two(engine):
    pass


@pytest.mark.only(engine="chromium")
def test_without():
    pass


@pytest.mark.only(server="x11")
def test_server(server):
    pass
'''
# The run's options: (the tests kept, how many deselected).
ONLY_RUNS = [
    ("no option", [], ["test_server[x11]", "test_takes[chromium]", "test_two[chromium]",
                       "test_two[webkit]", "test_without"], 4),
    ("--engine=webkit", ["--engine=webkit"], ["test_server[x11]", "test_two[webkit]"], 3),
    ("--server=wayland", ["--server=wayland"], ["test_takes[chromium]", "test_two[chromium]",
                                                "test_two[webkit]", "test_without"], 4),
]


@pytest.mark.parametrize("args, kept, deselected", [row[1:] for row in ONLY_RUNS],
                         ids=[row[0] for row in ONLY_RUNS])
def test_only_marker_deselects(suite, args, kept, deselected):
    suite.makepyfile(test_only=ONLY)
    result = run(suite, "--collect-only", "-q", *args)
    assert result.ret == 0 and collected(result) == kept, \
        "status %s, collected %s, not %s:\n%s" % (result.ret, collected(result), kept,
                                                   result.stdout.str())
    result.stdout.fnmatch_lines(["*%d deselected*" % deselected])


def test_only_marker_of_no_variant_is_a_usage_error(suite):
    suite.makepyfile(test_only='''
import pytest

@pytest.mark.only(browser="chromium")
def test_a():
    pass
''')
    result = run(suite, "--collect-only", "-q")
    assert result.ret == pytest.ExitCode.USAGE_ERROR and "not ['browser']" in result.stderr.str(), \
        "status %s:\n%s" % (result.ret, result.stderr.str())


SECTIONS = '''
import pytest

from harness.report import on_failure


@pytest.fixture(scope="module")
def module_context(request):
    end = on_failure(request.node, "module", lambda: "the module's")
    yield
    end()


@pytest.fixture
def test_context(request):
    end = on_failure(request.node, "test", lambda: "the test's")
    yield
    end()


@pytest.fixture
def unreadable(request):
    end = on_failure(request.node, "unreadable", lambda: 1 / 0)
    end_silent = on_failure(request.node, "silent", lambda: "")
    yield
    end_silent()
    end()


def test_both(module_context, test_context):
    assert False


def test_after_the_test_fixture_ended(module_context):
    assert False


def test_unreadable(unreadable):
    assert False


def test_of_the_test_running_now():
    on_failure(None, "now", lambda: "the running test's")
    assert False
'''


def test_report_sections_go_with_their_node(suite):
    suite.makepyfile(test_sections=SECTIONS, test_other="def test_elsewhere():\n    assert False\n")
    result = run(suite, "test_sections.py", "test_other.py")
    assert result.ret == 1, result.stdout.str()
    with open(suite.path / "sections.log") as f:
        seen = {nodeid.split("::")[-1]: sections for nodeid, sections in map(json.loads, f)}
    wanted = {
        "test_both": [["test", "the test's"], ["module", "the module's"]],
        "test_after_the_test_fixture_ended": [["module", "the module's"]],
        # The module's fixture runs on until the module's end.
        "test_unreadable": [["unreadable", "(could not be had: division by zero)"],
                            ["module", "the module's"]],
        "test_of_the_test_running_now": [["now", "the running test's"], ["module", "the module's"]],
        "test_elsewhere": [],
    }
    for name, sections in wanted.items():
        assert seen.get(name) == sections, "%s's report has the sections %s, not %s" % (
            name, seen.get(name), sections)


@pytest.mark.parametrize("form, wanted", [
    (None, "QUORVEL_FORM is not set"),
    ("no-such-form.json", "cannot read the build's form.json"),
], ids=["unset", "missing file"])
def test_table_fixture_fails_clearly_for_its_test_alone(suite, monkeypatch, form, wanted):
    if form:
        monkeypatch.setenv("QUORVEL_FORM", str(suite.path / form))
    suite.makepyfile(test_table="""
def test_reads(table):
    pass

def test_needs_no_table():
    pass
""")
    result = run(suite, "-rf")
    assert result.ret == 1 and wanted in result.stdout.str(), result.stdout.str()
    result.assert_outcomes(passed=1, errors=1)
