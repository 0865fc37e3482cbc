#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Sets up a Debian machine for the Windows build (once), builds Qt for
# Windows from Debian's source (once, cached outside the work tree), cross-
# builds the Windows program, its installer and its zip, and runs every
# Windows test under wine: the core and window suites, the program's
# resources, a real run of its window on Xvfb, and the installer.
# Results: build/windows/quorvel-<version>-windows-x64-setup.exe and .zip
# (build/windows-ci/ when CI is set: warnings are errors there).
set -euo pipefail
cd "$(dirname "$0")"
tools/setup.sh --windows
QUORVEL_QT_WINDOWS=$(tools/cross-qt.sh windows | tail -n 1)
export QUORVEL_QT_WINDOWS
preset=$([ -n "${CI:-}" ] && echo windows-ci || echo windows)
cmake --preset "$preset"
cmake --build --preset "$preset"
ctest --preset "$preset" --parallel "$(nproc)"
ls -l build/"$preset"/quorvel-*-windows-x64*
