#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# A release carries two source archives, which hold the same files in other
# bytes (docs/release.md says why): quorvel-<version>.tar.xz, git archive of
# the commit (release/source-archive.sh), and the source package's
# quorvel_<version>.tar.xz, which dpkg-source packed from the tree. Each is
# unpacked by its own tool, tar for the first and `dpkg-source -x` of the
# .dsc for the second, and the two trees must have the same files: the same
# names, the same bytes, the same executable files.
# The comparison must also fail on each fault planted in a copy of the first
# tree: a file removed, a file added, a file's bytes changed, an executable
# made plain.
# Usage: same_files_test.sh SOURCE_DIR DEB_DIR
# DEB_DIR holds the source package (.dsc and .tar.xz) that package_reproducible
# made of SOURCE_DIR. Exit status 0 when the two hold the same files, 1 when
# not, 77 (skipped) when SOURCE_DIR is not a git checkout (the first archive
# is made by git, from the repository) or has changes not committed (the
# source package then holds them, the archive of the commit does not).
set -euo pipefail
source=$(cd "$1" && pwd)
debs=$2
[ "$(git -C "$source" rev-parse --show-toplevel 2>/dev/null)" = "$source" ] ||
  { echo "SKIP: $source is not a git checkout: the release's source archive is made from one"; exit 77; }
changes=$(git -C "$source" status --porcelain --untracked-files=all)
[ -z "$changes" ] ||
  { echo "SKIP: $source has changes not committed (below): the source package holds them, the archive of the commit does not"
    head -n 10 <<<"$changes"; exit 77; }
version=$("$source/release/changelog.sh" Version)
dsc=$debs/quorvel_$version.dsc
[ -e "$dsc" ] || { echo "FAIL: no $dsc (package_reproducible makes it)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$source/release/source-archive.sh" HEAD "$work/quorvel-$version.tar.xz"
mkdir "$work/release"
tar -xJf "$work/quorvel-$version.tar.xz" -C "$work/release"
dpkg-source -x "$dsc" "$work/package" >"$work/unpack.log" 2>&1 ||
  { cat "$work/unpack.log"; echo "FAIL: dpkg-source -x ${dsc##*/} failed"; exit 1; }
echo "== quorvel-$version.tar.xz ($(stat -c %s "$work/quorvel-$version.tar.xz") bytes, of $(git -C "$source" rev-parse --short=12 HEAD))" \
     "against the source package's quorvel_$version.tar.xz ($(stat -c %s "$debs/quorvel_$version.tar.xz") bytes)"

# same A B: whether trees A and B have the same files, bytes and executables.
same() {
  diff -r "$1" "$2" || return 1
  diff <(cd "$1" && find . -type f -perm -u+x | LC_ALL=C sort) \
       <(cd "$2" && find . -type f -perm -u+x | LC_ALL=C sort) || return 1
}
same "$work/release/quorvel-$version" "$work/package" ||
  { echo "FAIL: the two source archives hold other files (diff above: < the release's, > the source package's)"; exit 1; }
echo "PASS: the two hold the same $(find "$work/package" -type f | wc -l) files, bytes and executables"

executable=$(cd "$work/package" && find . -type f -perm -u+x -printf '%P\n' | LC_ALL=C sort | head -n 1)
faults=(
  "a file removed|rm CMakeLists.txt"
  "a file added|echo extra >extra.txt"
  "a file's bytes changed|printf x >>debian/changelog"
  "an executable made plain|chmod a-x $executable"
)
caught=0
for fault in "${faults[@]}"; do
  what=${fault%%|*}
  rm -rf "$work/planted"
  cp -a "$work/release/quorvel-$version" "$work/planted"
  (cd "$work/planted" && eval "${fault#*|}")
  if same "$work/planted" "$work/package" >/dev/null; then
    echo "FAIL: the comparison missed $what"
  else
    echo "PASS: the comparison catches $what"
    caught=$((caught + 1))
  fi
done
[ "$caught" -eq ${#faults[@]} ]
