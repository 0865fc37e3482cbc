#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# The upstream tarball of the Debian source package,
# quorvel_<upstream>.orig.tar.xz: the release's own source archive,
# quorvel-<upstream>.tar.xz, byte for byte, wherever the tree allows it.
#  - A git checkout with nothing left uncommitted: the archive of its HEAD,
#    made by release/source-archive.sh, as the release makes it.
#  - A tree that is not a checkout (unpacked from the release's archive or
#    from the source package): the archive that lies beside it,
#    ../quorvel-<upstream>.tar.xz or ../quorvel_<upstream>.orig.tar.xz, as it
#    is, where Debian's tools look for it (dpkg-source then refuses to build
#    when the tree holds other files than it).
#  - Anything else (a checkout with changes not committed, a tree without
#    its archive): a tarball of the tree's project files
#    (release/project-files.sh) in the same top folder quorvel-<upstream>/,
#    reproducible (sorted, dated at the newest debian/changelog entry, owned
#    by root, 0644 or 0755, xz at level 9 in one thread), but not the
#    release's: a "note:" line says so.
# <upstream> is release/changelog.sh Upstream.
# Usage: packaging/upstream-tarball.sh SOURCE_DIR OUT.orig.tar.xz
# Prints one line saying which tarball OUT is. Exit status 0 when OUT is
# written (whole, or not at all), 1 when git, tar or xz fails, 2 on a wrong
# usage.
set -euo pipefail
me="upstream-tarball.sh"
[ $# -eq 2 ] && [ -d "$1" ] && [[ $2 == *.orig.tar.xz ]] ||
  { echo "usage: packaging/upstream-tarball.sh SOURCE_DIR OUT.orig.tar.xz" >&2; exit 2; }
source=$(cd "$1" && pwd -P)
out=$2
upstream=$("$source/release/changelog.sh" Upstream)
rm -f "$out.partial"
trap 'rm -f "$out.partial"' EXIT

checkout=false
[ "$(git -C "$source" rev-parse --show-toplevel 2>/dev/null)" != "$source" ] || checkout=true
if $checkout && [ -z "$(git -C "$source" status --porcelain --untracked-files=all)" ]; then
  # Made under the release's name: source-archive.sh names the top folder
  # after the file.
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"; rm -f "$out.partial"' EXIT
  "$source/release/source-archive.sh" HEAD "$scratch/quorvel-$upstream.tar.xz"
  mv "$scratch/quorvel-$upstream.tar.xz" "$out"
  echo "$me: the release's quorvel-$upstream.tar.xz of $(git -C "$source" rev-parse --short=12 HEAD) (release/source-archive.sh)"
  exit 0
fi

if ! $checkout; then
  for beside in "$source/../quorvel-$upstream.tar.xz" "$source/../quorvel_$upstream.orig.tar.xz"; do
    [ -f "$beside" ] || continue
    cp "$beside" "$out.partial"
    mv "$out.partial" "$out"
    echo "$me: $(basename "$beside"), beside the tree"
    exit 0
  done
fi

# A tarball of the project's files, in git archive's layout.
epoch=$("$source/release/changelog.sh" Timestamp)
"$source/release/project-files.sh" "$source" |
  LC_ALL=C tar --create --format=gnu --sort=name --mtime="@$epoch" --owner=0 --group=0 --numeric-owner \
    --mode=u+rw,go=rX,go-w --transform="s|^|quorvel-$upstream/|" --directory="$source" --null --files-from=- |
  xz -9 --threads=1 -c >"$out.partial"
mv "$out.partial" "$out"
echo "$me: note: made from the tree's files (a checkout with changes not committed, or a tree without quorvel-$upstream.tar.xz beside it): not the release's archive"
