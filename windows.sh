#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Sets up a Debian machine for the Windows build (once), builds Qt for
# Windows from Debian's source (once, cached outside the work tree), cross-
# builds the Windows program, its installer and its zip, and runs every
# Windows test under wine: the core and window suites, the program's
# resources, a real run of its window on Xvfb, and the installer; and builds
# the downloads a second time, to check that they are the same bytes.
# Results: build/windows/quorvel-<version>-windows-x64-setup.exe and .zip,
# with SHA256SUMS beside them (build/windows-ci/ when CI is set: warnings are
# errors there). What configuring and building print is in
# build/<preset>/build.log; on standard error, how far they are.
#
# ./windows.sh --compare DIR   instead builds the downloads once more, in a
# fresh folder, and compares them with those in DIR: DIR holds the setup,
# the zip unpacked beside it, and their SHA256SUMS (tests/windows/
# reproducible.sh says how).
set -euo pipefail
compare=""
if [ "${1:-}" = --compare ]; then
  compare=$(cd "${2:?usage: windows.sh [--compare DIR]}" && pwd)
fi
cd "$(dirname "$0")"
tools/setup.sh --windows
QUORVEL_QT_WINDOWS=$(tools/cross-qt.sh windows | tail -n 1)
export QUORVEL_QT_WINDOWS
preset=$([ -n "${CI:-}" ] && echo windows-ci || echo windows)
if [ -n "$compare" ]; then
  exec tests/windows/reproducible.sh . "$preset" "$compare"
fi
# Configuring and building say how far they are (tools/progress.py).
log=build/$preset/build.log
mkdir -p "build/$preset" && : >"$log"
tools/progress.py --log "$log" "windows.sh: configuring $preset" cmake --preset "$preset"
tools/progress.py --log "$log" "windows.sh: building $preset" cmake --build --preset "$preset"
ctest --preset "$preset" --parallel "$(nproc)"
ls -l build/"$preset"/quorvel-*-windows-x64?*
cat build/"$preset"/SHA256SUMS
