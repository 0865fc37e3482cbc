# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""No socket of the suites lies under the build tree, whose scratch folders
may be deeper than the 107 bytes a Unix socket's path may hold (a checkout
under a home folder, a distribution's unpacked source): there a server
ends at once, or falls back to another address, and its tests skip or
pass by where the tree lies. CMake runs this file with a --basetemp deeper
than that.

The session bus of the run's own, the accessibility bus it starts, an X
display with openbox, weston and Orca (with its speech server, if it
starts one) are all started under that scratch folder; then no socket
that this machine lists (/proc/net/unix) lies under the scratch folder,
and the bus's and weston's lie in their runtime folders (harness/runtime.py)."""

import os

from harness.atspi import wait_until
from harness.runtime import SOCKET_PATH_MAX

def unix_sockets():
    """The paths of the Unix sockets bound on this machine (its network
    namespace), abstract ones left out."""
    with open("/proc/net/unix") as f:
        next(f)
        return {fields[7] for fields in (line.split() for line in f)
                if len(fields) >= 8 and fields[7].startswith("/")}


def under(folder, paths):
    return sorted(p for p in paths if p.startswith(folder.rstrip("/") + "/"))


def test_scratch_folder_is_deeper_than_a_socket_path(module_scratch):
    """Else this file proves nothing."""
    assert len(os.path.join(module_scratch, "wayland-0").encode()) > SOCKET_PATH_MAX, \
        "the scratch folder %s is not deep enough: CMake gives this file a deeper --basetemp" \
        % module_scratch


def test_every_socket_in_a_runtime_folder(desktop_bus, x11_server, wayland, module_orca,
                                          tmp_path_factory):
    basetemp = str(tmp_path_factory.getbasetemp())
    module_orca.start(x11_server.env)
    # The accessibility bus, started by the session bus when accessibility
    # was turned on (the desktop_bus fixture), keeps its socket in its
    # runtime folder, under at-spi/.
    wait_until("the accessibility bus's socket in %s" % desktop_bus.runtime,
               lambda: under(os.path.join(desktop_bus.runtime, "at-spi"), unix_sockets()))
    bound = unix_sockets()
    assert not under(basetemp, bound), "sockets under the scratch folder %s: %s" % (
        basetemp, under(basetemp, bound))
    runtimes = {"the session bus": desktop_bus.runtime, "weston": wayland.runtime}
    for what, folder in runtimes.items():
        found = under(folder, bound)
        assert found, "%s has no socket in its runtime folder %s; the sockets: %s" % (
            what, folder, sorted(bound))
        assert all(len(p.encode()) <= SOCKET_PATH_MAX for p in found), found
    # What the display's clients made (Orca's speech server, if it started
    # one), for the log.
    print("the X display's runtime folder holds: %s"
          % (under(x11_server.env["XDG_RUNTIME_DIR"], bound) or "no socket"))
