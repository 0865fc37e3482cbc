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
# ./windows.sh --compare DIR [OPTION]...   is release/verify.py
# --rebuild DIR: DIR holds a release's files (the Windows downloads among
# them, with SHA256SUMS, its signature and the source archive), which are
# checked, built again from their source with their signatures attached,
# and compared byte for byte; the options are verify.py's (--key,
# --ca).
set -euo pipefail
if [ "${1:-}" = --compare ]; then
  dir=${2:?usage: windows.sh [--compare DIR [--key CERT] [--ca FILE]]}
  shift 2
  exec /usr/bin/python3 "$(dirname "$0")/release/verify.py" --rebuild "$@" "$dir"
fi
cd "$(dirname "$0")"
tools/setup.sh --windows
QUORVEL_QT_WINDOWS=$(tools/cross-qt.sh windows | tail -n 1)
export QUORVEL_QT_WINDOWS
preset=$([ -n "${CI:-}" ] && echo windows-ci || echo windows)
# Configuring and building say how far they are (tools/progress.py).
log=build/$preset/build.log
mkdir -p "build/$preset" && : >"$log"
tools/progress.py --log "$log" "windows.sh: configuring $preset" cmake --preset "$preset"
tools/progress.py --log "$log" "windows.sh: building $preset" cmake --build --preset "$preset"
ctest --preset "$preset" --parallel "$(nproc)"
ls -l build/"$preset"/quorvel-*-windows-x64?*
cat build/"$preset"/SHA256SUMS
