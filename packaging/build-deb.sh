#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Builds the Debian package once, source and binary, with dpkg-buildpackage,
# from the project's files of this script's tree (release/project-files.sh:
# build trees and what earlier builds left stay out), copied into a scratch
# folder made in TMPDIR (default /tmp) and removed at the end.
# The source package is 3.0 (quilt): its upstream tarball
# quorvel_<upstream>.orig.tar.xz is the release's quorvel-<upstream>.tar.xz
# byte for byte (packaging/upstream-tarball.sh says where it comes from;
# --orig FILE gives it), and quorvel_<debver>.debian.tar.xz holds debian/.
# <debver> is debian/changelog's newest version (1.0.0-1), <upstream> its
# upstream part (release/changelog.sh Upstream).
# The Maintainer: debian/control and the newest debian/changelog entry's
# sign-off name "The Quorvel developers <developers@quorvel.org>";
# --maintainer 'Name <address>' puts another in both
# (packaging/set-maintainer.sh, which refuses, with status 2, one that is
# not a name and an address): the source package then differs from the
# commit in those two lines, and its .dsc says whose it is (a rebuild passes
# the .dsc's Maintainer again).
# Usage: packaging/build-deb.sh [--maintainer 'Name <address>'] [--orig FILE] OUT_DIR
# OUT_DIR (made if missing) gets, in place of the quorvel files of an earlier
# build: quorvel_<debver>.dsc, quorvel_<upstream>.orig.tar.xz,
# quorvel_<debver>.debian.tar.xz, quorvel_<debver>_<arch>.deb,
# quorvel-dbgsym_<debver>_<arch>.deb, quorvel_<debver>_<arch>.buildinfo
# (dpkg's record of the build: the Debian packages and versions installed,
# the architecture, the environment) and quorvel_<debver>_<arch>.changes;
# their sha256 are printed. OUT_DIR lies outside the tree or in its build/
# (which git ignores): files of an earlier build in a folder of the tree
# that git does not ignore would count among the project's files.
# Exit status 0 when they are made, 1 when the build fails (the tail of its
# log is printed), 2 on a wrong usage.
set -euo pipefail
me=build-deb.sh
usage() {
  echo "usage: packaging/build-deb.sh [--maintainer 'Name <address>'] [--orig FILE] OUT_DIR" >&2
  exit 2
}
maintainer="" orig=""
while [ $# -gt 1 ]; do
  case $1 in
    --maintainer) maintainer=$2 ;;
    --orig) orig=$(realpath -e -- "$2" 2>/dev/null) || { echo "$me: no such file: $2" >&2; exit 2; } ;;
    *) usage ;;
  esac
  shift 2
done
[ $# -eq 1 ] && [[ $1 != -* ]] || usage
out=$1
here=$(cd "$(dirname "$0")" && pwd -P)
# A name and an address, as Debian Policy 5.6.2 writes the Maintainer field.
[ -z "$maintainer" ] || "$here/set-maintainer.sh" --check "$maintainer" || usage
for tool in dpkg-buildpackage dpkg-parsechangelog git xz; do
  command -v "$tool" >/dev/null || { echo "$me: $tool is missing (tools/setup.sh installs it)" >&2; exit 1; }
done

source=$(cd "$here/.." && pwd -P)
upstream=$("$source/release/changelog.sh" Upstream)
debver=$("$source/release/changelog.sh" Version)
[ "$debver" != "${debver%-*}" ] ||
  { echo "$me: debian/changelog's version $debver has no Debian revision (1.0.0-1): the source package is 3.0 (quilt)" >&2; exit 1; }
arch=$(dpkg --print-architecture)
mkdir -p "$out"
out=$(cd "$out" && pwd -P)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
log=$work/build.log
failed() {
  tail -n 40 "$log"
  echo "$me: FAILED: $*" >&2
  exit 1
}
tree=$work/quorvel-$upstream
(umask 022 && mkdir "$tree" &&
  "$source/release/project-files.sh" "$source" | (cd "$source" && xargs -0 -r cp --parents -t "$tree")) >"$log" 2>&1 ||
  failed "the project's files could not be copied"
if [ -n "$orig" ]; then
  cp "$orig" "$work/quorvel_$upstream.orig.tar.xz"
  echo "$me: the upstream tarball: $orig"
else
  "$source/packaging/upstream-tarball.sh" "$source" "$work/quorvel_$upstream.orig.tar.xz" ||
    failed "no upstream tarball"
fi

if [ -n "$maintainer" ]; then
  "$here/set-maintainer.sh" "$tree" "$maintainer" >>"$log" 2>&1 || failed "the maintainer could not be written"
  echo "$me: the maintainer: $maintainer"
fi

echo "$me: quorvel $debver, dpkg-buildpackage in $tree"
(cd "$tree" && dpkg-buildpackage --no-sign) >>"$log" 2>&1 || failed "dpkg-buildpackage (its log's tail above)"

files=("quorvel_$debver.dsc" "quorvel_$upstream.orig.tar.xz" "quorvel_$debver.debian.tar.xz"
       "quorvel_${debver}_$arch.deb" "quorvel-dbgsym_${debver}_$arch.deb"
       "quorvel_${debver}_$arch.buildinfo" "quorvel_${debver}_$arch.changes")
for file in "${files[@]}"; do
  [ -f "$work/$file" ] || failed "dpkg-buildpackage left no $file"
done
rm -f "$out"/quorvel_*.dsc "$out"/quorvel_*.tar.xz "$out"/quorvel_*.deb "$out"/quorvel-dbgsym_*.deb \
  "$out"/quorvel_*.buildinfo "$out"/quorvel_*.changes
(cd "$work" && cp "${files[@]}" "$out/")
(cd "$out" && sha256sum "${files[@]}")
echo "$me: made quorvel $debver in $out"
