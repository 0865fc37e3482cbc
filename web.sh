#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Sets up a Debian machine for the web build (once), builds the web page
# (its HTML made from the control table, the core in WebAssembly with
# Debian's emscripten, the face cut down to the page's characters), the
# site and the zip, and runs the web tests: the core suite in WebAssembly
# under node, and the page in Debian's browsers.
# Results: build/web/site/ (the files for any static web server),
# build/web/quorvel-<version>-web.zip and build/web/SHA256SUMS (build/web-ci/
# when CI is set: warnings are errors there). What configuring and building
# print is in build/<preset>/build.log; on standard error, how far they are.
set -euo pipefail
cd "$(dirname "$0")"
tools/setup.sh --web
preset=$([ -n "${CI:-}" ] && echo web-ci || echo web)
# Configuring and building say how far they are (tools/progress.py).
log=build/$preset/build.log
mkdir -p "build/$preset" && : >"$log"
tools/progress.py --log "$log" "web.sh: configuring $preset" cmake --preset "$preset"
tools/progress.py --log "$log" "web.sh: building $preset" cmake --build --preset "$preset"
ctest --preset "$preset" --parallel "$(nproc)"
ls -l build/"$preset"/quorvel-*-web.zip build/"$preset"/SHA256SUMS
