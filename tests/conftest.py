# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""The outside-in suites' fixtures, each started in one place
(tests/harness/fixtures/) and stopped whatever the end of the tests that
use it. docs/testing.md tells what each gives."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.realpath(__file__)))

pytest_plugins = [
    "harness.fixtures.run",
    "harness.fixtures.x11",
    "harness.fixtures.wayland",
    "harness.fixtures.orca",
    "harness.fixtures.desktop",
    "harness.fixtures.wine",
]
# The page's fixtures drive the browsers through Selenium and WebSockets
# (tools/setup.sh --web installs them); the desktop's tests, the installed
# package's among them, run without. Loading them reads nothing and starts
# nothing (the build's table comes from the `table` fixture), so that a
# test runs the same whether they are installed or not
# (tests/harness/test_harness.py holds both cases).
try:
    import selenium  # noqa: F401
    import websocket  # noqa: F401
except ImportError:
    pass
else:
    pytest_plugins += [
        "harness.fixtures.web",
        "harness.fixtures.core",
        "harness.fixtures.phone",
        "harness.fixtures.servers",
    ]
