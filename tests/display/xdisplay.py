# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""The display tests' shell scripts import the X display from here."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.realpath(__file__))))
from harness.display import *  # noqa: E402,F401,F403
from harness.process import Failure, Skip, die_with_test, state  # noqa: E402,F401
