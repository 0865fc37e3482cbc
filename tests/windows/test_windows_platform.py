# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""The window suite (QUORVEL_UI_TESTS, ui_tests.exe) again on Windows' own
platform (the caller's QT_QPA_PLATFORM=windows, handed on by wine.sh), with
its font engine and frames, under wine on the module's X display at
1024 x 768 and 96 dpi: the captions must fit there too. It takes a minute
or more under wine, so it has a wine prefix of its own
(QUORVEL_WINEPREFIX) rather than holding the suites' one for that long."""

import os

import pytest

pytestmark = pytest.mark.x11(size=(1024, 768))
RUN = 225.0  # seconds for the suite: within CTest's 240, so that its output is reported


def test_window_suite_on_windows_platform(wine_prefix, build):
    qt = {k: v for k, v in os.environ.items() if k.startswith("QT_")}
    assert qt.get("QT_QPA_PLATFORM") == "windows", \
        "QT_QPA_PLATFORM=windows is not set: CTest sets it for this test"
    status, out = wine_prefix.run(build.path("QUORVEL_UI_TESTS"), env=qt, timeout=RUN,
                                  check=False)
    print(out)
    assert status == 0, "ui_tests.exe ended with status %d; its output ends:\n%s" % (
        status, out[-3000:])
