# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""The Windows program (QUORVEL_EXE) in a real run under wine, on Xvfb with
openbox as the window manager, at 96 dpi and with Italian regional
settings, driven and read from outside the process as a person would: its
window, the worked example typed with real keys and read by OCR with the
Italian decimal comma, the refusals' message box closed by Enter and by
Esc, a second instance beside the first, the close from the frame, and the
end of every wine process of the prefix on its own. Each test starts the
program from cold (no wine process of the prefix running) and prints the
time from the launch to the mapped window."""

import os

import pytest

from harness.process import Failure, wait_until
from harness.wine import MessageBox, close_from_frame, launch
from harness.window import Report, Window

pytestmark = pytest.mark.x11(tools=("wmctrl",))
WINE_LOCALE = "it_IT.UTF-8"
IDLE = 30.0  # seconds for wine's processes to end once the program has


@pytest.fixture(scope="module")
def prefix(wine_prefix):
    """The module's prefix at 96 dpi whatever it was set to, with wine
    ended, so that a start is a start from cold."""
    wine_prefix.run("reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels",
                    "/t", "REG_DWORD", "/d", "96", "/f")
    wine_prefix.wait_idle("after the prefix was made ready", timeout=IDLE)
    return wine_prefix


class Started:
    """The program started from cold, its window mapped."""

    def __init__(self, prefix, display, exe, scratch, table):
        self.prefix = prefix
        self.display = display
        self.exe = exe
        self.report = Report(display)
        self.process, self.window, self.geometry, _ = launch(
            prefix, display, [exe], "first start", "Quorvel")
        self.view = Window(display, self.report, scratch, self.geometry[:2], table)


@pytest.fixture
def started(prefix, x11, build, scratch, table):
    exe = os.path.realpath(build.path("QUORVEL_EXE"))
    if not os.path.isfile(exe):
        raise Failure("no program %s" % exe)
    # Whatever a test before left is ended at its end.
    prefix.wait_idle("before the start", timeout=IDLE)
    try:
        yield Started(prefix, x11, exe, scratch, table)
    finally:
        prefix.end_all()


def test_window_size_and_face_from_cold(started, x11, table):
    """The window 'Quorvel' has the table's 629 x 458 client area, and the
    X window is the client area alone: wine leaves the frame to the window
    manager, so the dark red reaches every edge of it (the controls keep a
    margin on the right and at the bottom). The fields show their start
    texts, the results nothing."""
    x, y, width, height = started.geometry
    assert (width, height) == table.client_area, "the window's client area is %d x %d, " \
        "expected %d x %d" % (width, height, *table.client_area)
    image = wait_until("the window drawn", lambda: (lambda i: i if i.pixel(
        width - 1, height - 1) == table.window_red else None)(x11.screenshot(x, y, width, height)))
    off = [(px, py) for px, py in
           [(width - 1 - d, py) for d in range(4) for py in range(0, height, 7)]
           + [(px, height - 1 - d) for d in range(4) for px in range(0, width, 7)]
           if image.pixel(px, py) != table.window_red]
    assert not off, "the client area's right and bottom margins are not all the window's " \
        "red: %s at %s" % (image.pixel(*off[0]), off[0])
    started.view.expect_start()


def test_worked_example_with_real_keys_italian_comma(started):
    """The worked example typed with real keys (XTest) and a real click on
    Calcola: C1, C2 and RB read by OCR are the exact texts, with the comma
    of the Italian regional settings."""
    started.view.expect_start()
    started.view.calculate()


@pytest.mark.parametrize("key, fields, message", [
    ("Return", {"Text3": ""}, "empty_gain"),
    # With ft and A both empty, the refusal comes first from ft.
    ("Escape", {"Text3": "", "Text2": ""}, "empty_cutoff"),
], ids=["empty-gain-enter", "empty-cutoff-first-escape"])
def test_refusal_box_closed_by_key(started, x11, scratch, table, key, fields, message):
    """After the worked example, a refused calculation shows the box
    'Quorvel', transient for the window and with the keyboard focus, with
    the refusal's message and one OK button; the key closes it, and the
    fields and the earlier results stay as they were."""
    started.view.calculate()
    started.view.refusal(key, getattr(table, message), fields,
                         MessageBox(started.prefix, x11, scratch, started.window))


def test_second_instance_and_close_from_frame(started, x11):
    """A second instance, started while the first runs (wine's services
    running), shows its window; each, closed from its frame by the window
    manager, ends with status 0; then every wine process of the prefix
    ends on its own."""
    second, window2, _, _ = launch(started.prefix, x11, [started.exe],
                                   "second start, wine running", "Quorvel",
                                   exclude=(started.window,))
    close_from_frame(started.prefix, x11, "the second window", second, window2)
    close_from_frame(started.prefix, x11, "the window", started.process, started.window)
    started.prefix.wait_idle("after the program ended", timeout=IDLE)
