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
    "harness.fixtures.web",
    "harness.fixtures.orca",
    "harness.fixtures.wayland",
    "harness.fixtures.desktop",
]
