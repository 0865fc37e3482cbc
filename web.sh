#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Sets up a Debian machine for the web build (once), builds Qt for the web
# from Debian's source with Debian's emscripten (once, cached outside the
# work tree), builds the program for WebAssembly, its page and the zip, and
# runs the web tests: the core suite in WebAssembly under node, and the page
# in Debian's browsers.
# Results: build/web/site/ (the files for any static web server) and
# build/web/quorvel-<version>-web.zip (build/web-ci/ when CI is set:
# warnings are errors there).
set -euo pipefail
cd "$(dirname "$0")"
tools/setup.sh --web
QUORVEL_QT_WEB=$(tools/cross-qt.sh web | tail -n 1)
export QUORVEL_QT_WEB
preset=$([ -n "${CI:-}" ] && echo web-ci || echo web)
cmake --preset "$preset"
cmake --build --preset "$preset"
ctest --preset "$preset" --parallel "$(nproc)"
ls -l build/"$preset"/quorvel-*-web.zip
