# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""The window's identity on a real display server, against the desktop entry
that names it (QUORVEL_DESKTOP_FILE): on X11 (Xvfb) its WM_CLASS class is
the entry's StartupWMClass; on Wayland (headless weston) its app id is the
entry's id. The program is QUORVEL_PROGRAM; --server chooses the server.
The X server runs without a window manager, as a bare session would."""

import os
import re
import subprocess

import pytest

from harness.display import display_sockets
from harness.process import DEADLINE, READY, Timeout, wait_until

pytestmark = pytest.mark.x11_server(window_manager=False)


@pytest.fixture
def entry(build):
    """The desktop entry's id and its StartupWMClass."""
    path = build.path("QUORVEL_DESKTOP_FILE")
    with open(path, encoding="utf-8") as f:
        classes = re.findall(r"^StartupWMClass=(.*)$", f.read(), re.MULTILINE)
    assert classes and classes[0], "%s has no StartupWMClass" % path
    return os.path.basename(path)[:-len(".desktop")], classes[0]


def visible_window(env):
    """The id of the visible window titled Quorvel, if any."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Quorvel$"],
                           env=env, capture_output=True, text=True, timeout=DEADLINE,
                           stdin=subprocess.DEVNULL).stdout.split()
    return found[0] if found else None


@pytest.mark.only(server="x11")
def test_wm_class_is_the_entry_startup_wm_class(desktop, program, entry):
    started = program.start()
    try:
        wait_until("the window on %s" % desktop.env["DISPLAY"], lambda: (
            visible_window(started.env) or started.process.poll() is not None), timeout=READY)
    except Timeout:
        pass
    window = visible_window(started.env)
    assert window and started.process.poll() is None, (
        "no window appeared on %s within %.0f s, or the program ended (status %s); listening"
        " there: %s; Xvfb's log: %s" % (
            desktop.env["DISPLAY"], READY, started.process.poll(),
            display_sockets(desktop.env["DISPLAY"]), desktop.log("xvfb.log")))
    seen = subprocess.run(["xprop", "-id", window, "WM_CLASS"], env=started.env, check=True,
                          capture_output=True, text=True, timeout=DEADLINE,
                          stdin=subprocess.DEVNULL).stdout.strip()
    assert seen == 'WM_CLASS(STRING) = "quorvel", "%s"' % entry[1]


@pytest.mark.only(server="wayland")
def test_app_id_is_the_entry_id(desktop, program, entry):
    started = program.start(WAYLAND_DEBUG="1")
    request = re.compile(r'xdg_toplevel[@#][0-9]*\.set_app_id\("([^"]*)"\)')
    try:
        wait_until("the window's app id", lambda: (
            request.search(started.log()) or started.process.poll() is not None), timeout=READY)
    except Timeout:
        pass
    seen = request.findall(started.log())
    assert seen, "the window set no app id within %.0f s (the program: %s); its output: %s;" \
        " weston's log: %s" % (
            READY, "ended with status %s" % started.process.poll()
            if started.process.poll() is not None else "running",
            "\n".join(line for line in started.log().splitlines()
                      if not line.startswith("["))[-1500:], desktop.log())
    assert seen[-1] == entry[0]
