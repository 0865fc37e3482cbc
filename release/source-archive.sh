#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# The source archive of a commit: exactly the commit's files, in one folder
# named as OUT without .tar.xz (quorvel-<version>/), as git archive writes
# them: every entry dated at the commit's time, owned by root, mode 0755 for
# executables and 0644 for the rest, in the tree's order. xz compresses it
# reproducibly: level 9, one thread. The same commit gives the same bytes,
# whoever makes it, wherever and whenever; no git configuration of the
# user's or the machine's takes part (line endings, tar.umask).
# Usage: release/source-archive.sh COMMIT OUT       e.g. HEAD dist/quorvel-1.0.0.tar.xz
# COMMIT is read from the repository this script is in.
# Exit status 0 when OUT is written (whole, or not at all), 1 when git or xz
# fails, 2 on a wrong usage.
set -euo pipefail
[ $# -eq 2 ] && [[ $2 == *.tar.xz ]] ||
  { echo "usage: release/source-archive.sh COMMIT OUT.tar.xz" >&2; exit 2; }
commit=$1
out=$2
folder=$(basename "$out" .tar.xz)
repo=$(cd "$(dirname "$0")/.." && pwd)
rm -f "$out.partial"
trap 'rm -f "$out.partial"' EXIT
GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null \
  git -C "$repo" -c core.autocrlf=false -c tar.umask=022 \
    archive --format=tar --prefix="$folder/" "$commit" |
  xz -9 --threads=1 -c >"$out.partial"
mv "$out.partial" "$out"
