#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Writes DIR/SHA256SUMS, the list that `sha256sum -c SHA256SUMS` checks in
# DIR: the project's one writer of it (the Windows and the web build trees,
# the signed Windows downloads, the release folder).
# Usage: packaging/sha256sums.sh DIR [NAME...]
# NAME: a path relative to DIR, of a file or of a folder, which stands for
# every file under it. Without NAME, every file under DIR but SHA256SUMS
# itself (and SHA256SUMS.new, its draft).
# Result: one line "SHA256  NAME" a file, each name relative to DIR (as
# sha256sum writes it, "\"-escaped when it holds a backslash or a newline),
# each file once, in the C locale's order of the names, whatever the
# caller's locale. The file is written whole or not at all (through
# SHA256SUMS.new).
# Exit status 0; 1 when a NAME is missing or a file cannot be read, and then
# DIR's former SHA256SUMS, if any, is left as it was; 2 on a wrong usage.
set -euo pipefail
export LC_ALL=C
[ $# -ge 1 ] || { echo "usage: packaging/sha256sums.sh DIR [NAME...]" >&2; exit 2; }
dir=$1
shift
cd "$dir" || exit 1
[ $# -gt 0 ] || set -- .
trap 'rm -f SHA256SUMS.new' EXIT
for name in "$@"; do
  [ -e "$name" ] || { echo "sha256sums.sh: $dir/$name: no such file or folder" >&2; exit 1; }
done
# find's and sha256sum's own messages name what could not be read; xargs's
# status (123) becomes 1, as above.
find "$@" -type f ! -path ./SHA256SUMS ! -path ./SHA256SUMS.new -print0 | sed -z 's|^\./||' | sort -zu |
  xargs -0 -r sha256sum -- >SHA256SUMS.new ||
  { echo "sha256sums.sh: $dir: not every file could be read: no SHA256SUMS written" >&2; exit 1; }
mv SHA256SUMS.new SHA256SUMS
trap - EXIT
