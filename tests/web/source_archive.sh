#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# The site's source archive is the release's: its bytes are those that
# release/source-archive.sh, which release.sh runs for the release's
# quorvel-<version>.tar.xz, makes of the commit the archive names (git
# archive writes the commit's id into it), and the web zip holds the same
# bytes under the same name.
# Usage: source_archive.sh SOURCE_DIR SITE ZIP
# SOURCE_DIR is the git checkout the site was built from, SITE the site's
# folder, ZIP the web zip.
# Exit status 0 when the three are the same bytes, 1 when they differ or a
# file is missing, 77 when SOURCE_DIR is not a git checkout (a build given
# its source archive: QUORVEL_WEB_SOURCE_ARCHIVE).
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: source_archive.sh SOURCE_DIR SITE ZIP" >&2; exit 1; }
source=$1
site=$2
zip=$3
[ "$(git -C "$source" rev-parse --show-toplevel 2>/dev/null)" = "$(cd "$source" && pwd -P)" ] ||
  { echo "SKIP: $source is not a git checkout"; exit 77; }
shopt -s nullglob
archives=("$site"/quorvel-*.tar.xz)
[ ${#archives[@]} -eq 1 ] ||
  { echo "FAIL: the site holds ${#archives[@]} source archives quorvel-*.tar.xz, not one"; exit 1; }
archive=${archives[0]}
name=$(basename "$archive")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
xz -dc "$archive" >"$work/tar" || { echo "FAIL: $name is not xz"; exit 1; }
# From a short folder: Debian 12's git get-tar-commit-id fails (status 1, a
# stale ERANGE) when its working folder's path is 128 bytes or more, as
# a deep build tree's is.
commit=$(cd / && git get-tar-commit-id <"$work/tar") ||
  { echo "FAIL: $name names no commit (not made by git archive)"; exit 1; }
git -C "$source" cat-file -e "$commit^{commit}" 2>/dev/null ||
  { echo "FAIL: $name names the commit $commit, which $source does not hold"; exit 1; }
"$source/release/source-archive.sh" "$commit" "$work/$name"
cmp "$archive" "$work/$name" ||
  { echo "FAIL: the site's $name is not what release/source-archive.sh makes of its commit $commit"; exit 1; }
echo "the site's $name is release/source-archive.sh's of $commit ($(stat -c %s "$archive") bytes)"
folder=$(basename "$zip" .zip)
/usr/bin/python3 -c 'import sys, zipfile; sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]))' \
  "$zip" "$folder/$name" >"$work/from-zip" ||
  { echo "FAIL: $(basename "$zip") holds no $folder/$name"; exit 1; }
cmp "$archive" "$work/from-zip" ||
  { echo "FAIL: $(basename "$zip")'s $folder/$name is not the site's"; exit 1; }
echo "PASS: the site's and the zip's $name are the release's, of $commit"
