# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""The tests' X servers keep a client that is slow to set up its connection
(openbox or the program on a busy machine) while a short client comes and
goes: an X server that resets when its last client leaves drops such a
connection, and the program then "could not connect". Checked on the one
way the tests start one, harness/display.py's XDisplay (the `x11` and
`x11_server` fixtures), on Xvfb alone: a window manager's own connection
would keep the server from resetting anyway."""

import socket
import struct
import subprocess

import pytest

from harness.process import DEADLINE

pytestmark = pytest.mark.x11_server(window_manager=False)


def assert_keeps_a_slow_client(env):
    """On env's DISPLAY: a client connects and waits; another sets up,
    reads the root window and leaves; the first is then set up."""
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as slow:
        slow.settimeout(DEADLINE)
        slow.connect("/tmp/.X11-unix/X" + env["DISPLAY"][1:])
        subprocess.run(["xprop", "-root"], env=env, check=True, timeout=DEADLINE,
                       stdout=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        try:
            # The connection setup: little-endian, protocol 11.0, no authorization.
            slow.sendall(struct.pack("<BxHHHHxx", 0x6C, 11, 0, 0, 0))
            reply = slow.recv(8)
        except OSError as e:
            raise AssertionError("the slow client's connection was dropped: %s" % e)
    assert reply and reply[0] == 1, "the slow client's setup was refused or closed: %r" % reply


def test_the_harness_x_server_keeps_a_slow_client(x11_server):
    assert_keeps_a_slow_client(x11_server.env)
