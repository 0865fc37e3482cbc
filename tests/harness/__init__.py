# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""What the outside-in suites share: the window's table (table.py), time and
processes (process.py), the runtime folders of their sockets (runtime.py),
a failing test's report sections (report.py), the displays (display.py), a
window seen from outside (screen.py, window.py), the browsers
(browsers.py), the test's own web server (serving.py), the list of skips
at the end of ./test.sh (skips.py), and the fixtures that start and stop
each of them (fixtures/). The test files import from these modules, never
from fixtures/. The tests of the harness itself are its test_*.py."""
