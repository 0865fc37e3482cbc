# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""What the outside-in suites share: the window's table (table.py), time and
processes (process.py), the X display (display.py), a window seen from
outside (screen.py, window.py), the browsers (browsers.py), the test's own
web server (serving.py), and the fixtures that start and stop each of them
(fixtures/)."""
