#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# The X server of the display tests keeps a client that is slow to set up
# its connection (openbox or the program on a busy machine) while a short
# client comes and goes: an X server that resets when its last client leaves
# drops such a connection, and the program then "could not connect". Checked
# on both ways the tests start one: servers.sh (the shell tests) and
# xdisplay.py (the acceptance suite, the browser and wine runs), each
# without a window manager, whose own connection would keep the server from
# resetting anyway.
# Usage: slow_client_test.sh
# Exit status 77 (skipped) when Xvfb cannot start.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/servers.sh"
start_xvfb || { echo "SKIP: Xvfb cannot start"; exit 77; }

# The check, on the display whose number it is given.
check=$(cat <<'PY'
import socket, struct, subprocess, sys
number = sys.argv[1]
slow = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
slow.settimeout(10)
slow.connect("/tmp/.X11-unix/X" + number)
# Another client sets up, reads the root window and leaves before the slow
# one has sent a byte.
subprocess.run(["xprop", "-root", "-display", ":" + number], check=True,
               stdout=subprocess.DEVNULL)
try:
    # The connection setup: little-endian, protocol 11.0, no authorization.
    slow.sendall(struct.pack("<BxHHHHxx", 0x6C, 11, 0, 0, 0))
    reply = slow.recv(8)
except OSError as e:
    sys.exit("FAIL: the slow client's connection was dropped: %s" % e)
if not reply or reply[0] != 1:
    sys.exit("FAIL: the slow client's setup was refused or closed: %r" % reply)
PY
)

python3 -c "$check" "${DISPLAY#:}"
echo "PASS: servers.sh's X server set up the slow client after another client came and went"

python3 - "$here" "$scratch_dir" "$check" <<'PY'
import os, subprocess, sys
sys.path.insert(0, sys.argv[1])
import xdisplay
env = dict(os.environ)
display = xdisplay.XDisplay(sys.argv[2], env, window_manager=False)
try:
    display.start()
    status = subprocess.run([sys.executable, "-c", sys.argv[3], env["DISPLAY"][1:]]).returncode
finally:
    display.stop()
sys.exit(status)
PY
echo "PASS: xdisplay.py's X server set up the slow client after another client came and went"
