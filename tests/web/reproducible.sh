#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# The web release is reproducible: the zip and every file of the site,
# built a second time from the same source, have the same sha256 as those of
# a first build, although the second build differs from it in the folder,
# the time, the umask, the locale, the time zone, HOME and, as root, the
# user (tools/second-build.sh says how); it is built in the copy's
# build/PRESET.
# The second build makes the zip alone (no tests, no benchmarks), with the
# same preset; its copy is a git repository at the same HEAD commit, of
# which it makes the site's source archive.
# FIRST_DIR is the first build's tree: its SHA256SUMS names the zip and the
# files in the folder the zip unpacks into, beside it. The first build's
# SHA256SUMS must match its files, and the second build's SHA256SUMS must
# match them too (sha256sum -c, which names each file that differs). When a
# file differs, diffoscope's report of it is printed, with the printable
# strings that differ, where a build's time or folder shows; the zip's own
# only when no file in it differs.
# Usage: reproducible.sh SOURCE_DIR PRESET FIRST_DIR
# Exit status 0 when the files are the same, 1 when they differ or a build
# fails.
set -euo pipefail
preset=$2
exec "$(dirname "$0")/../../tools/second-build.sh" --quiet --holder .zip --git "$1" "$3" "build/$preset/SHA256SUMS" -- \
  sh -c 'cmake --preset "$1" -DQUORVEL_BUILD_TESTS=OFF -DQUORVEL_BUILD_BENCH=OFF &&
    cmake --build --preset "$1" --target web_site' build "$preset"
