# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""The suite's weston starts, and takes a client, wherever the build tree
lies. Its socket once lay in the module's scratch folder, whose path in a
checkout such as /home/someone/src/quorvel/build/release/... is longer than
the 107 bytes a Unix socket's path may hold: weston then ended at once, and
every Wayland test of an ordinary checkout skipped."""

import os
import shutil
import socket

from harness.display import Weston
from harness.process import skip

SOCKET_PATH_MAX = 107  # bytes of sun_path, less its terminating NUL


def test_weston_starts_under_a_scratch_folder_deeper_than_a_socket_path(scratch):
    if not shutil.which("weston"):
        skip("weston is not installed")
    deep = os.path.join(scratch, *["a-folder-of-a-deep-build-tree"] * 4)
    os.makedirs(deep)
    assert len(os.path.join(deep, "wayland-quorvel-%d" % os.getpid())) > SOCKET_PATH_MAX, deep
    weston = Weston(deep)
    try:
        assert weston.start(), "weston ended at once under %s: %s" % (deep, weston.log()[-800:])
        # A client finds the display where wayland.env says it is.
        path = os.path.join(weston.env["XDG_RUNTIME_DIR"], weston.env["WAYLAND_DISPLAY"])
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as client:
            client.settimeout(30)
            client.connect(path)
    finally:
        weston.stop()
    assert not os.path.exists(weston.runtime), "weston's runtime folder %s is left" % weston.runtime
