# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""Runtime folders: where the processes that a test starts keep their Unix
sockets (XDG_RUNTIME_DIR: weston's display, the accessibility bus, the
speech server Orca talks to, ...).

A Unix socket's path holds at most SOCKET_PATH_MAX bytes, and the scratch
folders of a build tree often lie deeper than that (a checkout under a
home folder, a distribution's unpacked source); a server asked to listen
there ends at once, and its tests would skip or fail by where the tree
lies. So no socket is ever made under a scratch folder: each display, bus
or reader has a folder of its own here instead.

- folder(what): a new empty folder /tmp/quorvel-<what>-XXXXXXXX, only the
  user's (mode 0700, as XDG_RUNTIME_DIR must be), well under the limit
  for any name a server puts in it. Fails (OSError) when /tmp cannot hold
  one.
- remove(path): that folder and what is left in it gone; no error when it
  is gone already.
- runtime(what): a context manager giving folder(what), removed at its end
  whatever happens.
"""

import contextlib
import shutil
import tempfile

SOCKET_PATH_MAX = 107  # bytes of sun_path, less its terminating NUL
ROOT = "/tmp"


def folder(what):
    return tempfile.mkdtemp(prefix="quorvel-%s-" % what, dir=ROOT)


def remove(path):
    shutil.rmtree(path, ignore_errors=True)


@contextlib.contextmanager
def runtime(what):
    path = folder(what)
    try:
        yield path
    finally:
        remove(path)
