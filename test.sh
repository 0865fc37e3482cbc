#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Sets up a fresh Debian/Ubuntu machine, builds Quorvel and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
tools/setup.sh
preset=${QUORVEL_PRESET:-$([ -n "${CI:-}" ] && echo ci || echo release)}
cmake --preset "$preset"
cmake --build --preset "$preset"
ctest --preset "$preset" --parallel "$(nproc)"
