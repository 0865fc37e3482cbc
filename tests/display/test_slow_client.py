# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""The tests' X servers keep a client that is slow to set up its connection
(openbox or the program on a busy machine) while a short client comes and
goes: an X server that resets when its last client leaves drops such a
connection, and the program then "could not connect". Checked on both ways
the tests start one: harness/display.py's XDisplay (the `x11_server`
fixture, as every pytest file has its display) and tests/display/servers.sh
(which the Windows installer's shell test sources), each on Xvfb alone: a
window manager's own connection would keep the server from resetting
anyway."""

import os
import select
import socket
import struct
import subprocess
import time

import pytest

from harness.process import DEADLINE, READY, skip

pytestmark = pytest.mark.x11_server(window_manager=False)
SERVERS_SH = os.path.join(os.path.dirname(os.path.realpath(__file__)), "servers.sh")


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


def test_the_servers_sh_x_server_keeps_a_slow_client():
    # The script's server lives while its shell waits on its input; closing
    # that ends the shell, whose exit trap stops the server.
    shell = subprocess.Popen(
        ["bash", "-c", '. "$1"; start_xvfb || exit 77; echo "$DISPLAY"; read -r _', "-",
         SERVERS_SH], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        end = time.monotonic() + READY
        while not select.select([shell.stdout], [], [], 0.1)[0]:
            assert time.monotonic() < end, "servers.sh's Xvfb gave no display in %.0f s" % READY
        display = shell.stdout.readline().strip()
        if not display.startswith(":"):
            status = shell.wait(timeout=DEADLINE)
            if status == 77:
                skip("servers.sh: Xvfb cannot start")
            raise AssertionError("servers.sh's start_xvfb ended with status %d: %s%s" % (
                status, display, shell.stdout.read()))
        assert_keeps_a_slow_client(dict(os.environ, DISPLAY=display))
    finally:
        shell.stdin.close()
        try:
            shell.wait(timeout=DEADLINE)
        except subprocess.TimeoutExpired:
            shell.kill()
            shell.wait()
