#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Sets up a fresh Debian/Ubuntu machine, builds Quorvel and runs every test.
# Its last lines list every test, and every case of a pytest run, that was
# skipped, with the reason (tests/harness/skips.py); its exit status is
# CTest's.
set -euo pipefail
cd "$(dirname "$0")"
tools/setup.sh
preset=${QUORVEL_PRESET:-$([ -n "${CI:-}" ] && echo ci || echo release)}
cmake --preset "$preset"
cmake --build --preset "$preset"
tree=$PWD/build/$preset
# The reports of this run alone: none left from an earlier one.
rm -rf "$tree/pytest-reports" "$tree/ctest-junit.xml"
status=0
ctest --preset "$preset" --parallel "$(nproc)" --output-junit "$tree/ctest-junit.xml" || status=$?
/usr/bin/python3 tests/harness/skips.py "$tree/ctest-junit.xml" "$tree/pytest-reports" || status=$?
exit "$status"
