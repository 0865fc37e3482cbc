#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# A release carries one source archive: quorvel-<upstream>.tar.xz, git
# archive of the commit (release/source-archive.sh), which the non-native
# source package takes as its quorvel_<upstream>.orig.tar.xz. Checked here:
#  - the source package's .orig.tar.xz that package_reproducible made has the
#    sha256 of the archive of HEAD, made again here;
#  - `dpkg-source -x` of the .dsc (the tarball, its debian/ replaced by the
#    .debian.tar.xz's, no patch applied) gives the files that tar gives of
#    the archive: the same names, the same bytes, the same executable files.
# The comparison must also fail on each fault planted in a copy of the first
# tree: a file removed, a file added, a file's bytes changed, an executable
# made plain.
# Usage: same_files_test.sh SOURCE_DIR DEB_DIR
# DEB_DIR holds the source package (.dsc, .orig.tar.xz, .debian.tar.xz) that
# package_reproducible made of SOURCE_DIR. Exit status 0 when the tarball is
# the archive and the two hold the same files, 1 when not, 77 (skipped) when
# SOURCE_DIR is not a git checkout (the archive is made by git, from the
# repository) or has changes not committed (the source package then holds
# them, the archive of the commit does not).
set -euo pipefail
source=$(cd "$1" && pwd)
debs=$2
[ "$(git -C "$source" rev-parse --show-toplevel 2>/dev/null)" = "$source" ] ||
  { echo "SKIP: $source is not a git checkout: the release's source archive is made from one"; exit 77; }
changes=$(git -C "$source" status --porcelain --untracked-files=all)
[ -z "$changes" ] ||
  { echo "SKIP: $source has changes not committed (below): the source package holds them, the archive of the commit does not"
    head -n 10 <<<"$changes"; exit 77; }
upstream=$("$source/release/changelog.sh" Upstream)
debver=$("$source/release/changelog.sh" Version)
dsc=$debs/quorvel_$debver.dsc
orig=$debs/quorvel_$upstream.orig.tar.xz
for file in "$dsc" "$orig"; do
  [ -e "$file" ] || { echo "FAIL: no $file (package_reproducible makes it)"; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

archive=$work/quorvel-$upstream.tar.xz
"$source/release/source-archive.sh" HEAD "$archive"
want=$(sha256sum <"$archive" | cut -d ' ' -f 1)
got=$(sha256sum <"$orig" | cut -d ' ' -f 1)
[ "$got" = "$want" ] ||
  { echo "FAIL: ${orig##*/} (sha256 $got, $(stat -c %s "$orig") bytes) is not the release's ${archive##*/} of $(git -C "$source" rev-parse --short=12 HEAD) (sha256 $want, $(stat -c %s "$archive") bytes)"; exit 1; }
echo "PASS: ${orig##*/} is the release's ${archive##*/} of $(git -C "$source" rev-parse --short=12 HEAD), byte for byte (sha256 $want)"

mkdir "$work/release"
tar -xJf "$archive" -C "$work/release"
dpkg-source -x "$dsc" "$work/package" >"$work/unpack.log" 2>&1 ||
  { cat "$work/unpack.log"; echo "FAIL: dpkg-source -x ${dsc##*/} failed"; exit 1; }
[ ! -s "$work/package/.pc/applied-patches" ] ||
  { echo "FAIL: the source package patches the upstream tarball: $(tr '\n' ' ' <"$work/package/.pc/applied-patches")"; exit 1; }
rm -rf "$work/package/.pc"
echo "== ${archive##*/} unpacked by tar against ${dsc##*/} unpacked by dpkg-source" \
     "(debian/ from quorvel_$debver.debian.tar.xz, $(stat -c %s "$debs/quorvel_$debver.debian.tar.xz") bytes)"

# same A B: whether trees A and B have the same files, bytes and executables.
same() {
  diff -r "$1" "$2" || return 1
  diff <(cd "$1" && find . -type f -perm -u+x | LC_ALL=C sort) \
       <(cd "$2" && find . -type f -perm -u+x | LC_ALL=C sort) || return 1
}
same "$work/release/quorvel-$upstream" "$work/package" ||
  { echo "FAIL: the release's archive and the source package hold other files (diff above: < the archive's, > the source package's)"; exit 1; }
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
  cp -a "$work/release/quorvel-$upstream" "$work/planted"
  (cd "$work/planted" && eval "${fault#*|}")
  if same "$work/planted" "$work/package" >/dev/null; then
    echo "FAIL: the comparison missed $what"
  else
    echo "PASS: the comparison catches $what"
    caught=$((caught + 1))
  fi
done
[ "$caught" -eq ${#faults[@]} ]
