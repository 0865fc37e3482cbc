#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Sets up a fresh Debian/Ubuntu machine, builds Quorvel (Release) and opens it.
set -euo pipefail
cd "$(dirname "$0")"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" != offscreen ]; then
  echo "No display to open the window on: run ./run.sh from a desktop session." >&2
  exit 1
fi
tools/setup.sh
cmake --preset release
cmake --build --preset release --target quorvel
exec build/release/ui/quorvel "$@"
