#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Installs the build into a scratch prefix and checks what a desktop reads of
# it with the validators of each format: the desktop entry, the AppStream
# metainfo and the manual pages; and the licence information of the
# project's files (reuse lint), in a git checkout or outside one. Every
# finding fails, except those accepted by name in accepted-findings. (The
# Debian package is checked in tests/package.)
# Usage: check_install.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source=$1
build=$2
here=$(dirname "$0")
app=org.quorvel.Quorvel
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0

# accepted TOOL TAG: whether the project accepts this finding.
accepted() { grep -qE "^$1 $2( |$)" "$here/accepted-findings"; }

# findings TOOL TAG...: fails on each finding that is not accepted.
findings() {
  local tool=$1 tag
  shift
  for tag in "$@"; do
    if accepted "$tool" "$tag"; then
      echo "accepted: $tool $tag"
    else
      echo "FINDING: $tool $tag"
      failed=1
    fi
  done
}

cmake --install "$build" --prefix "$scratch/usr" >/dev/null

# The manual pages, as man shows them: no warning of groff's.
for page in share/man/man1/quorvel.1 share/man/it/man1/quorvel.1; do
  out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$scratch/usr/$page" 2>&1 >/dev/null) || true
  if [ -n "$out" ]; then echo "$out"; findings man warning; fi
done

# desktop-file-validate prints errors, warnings and hints alike; each counts.
out=$(desktop-file-validate "$scratch/usr/share/applications/$app.desktop" 2>&1) || true
if [ -n "$out" ]; then
  echo "$out"
  findings desktop-file-validate "$(sed -E 's/^[^:]*: ([a-z]+):.*/\1/' <<<"$out" | head -n1)"
fi

# appstreamcli: one line a finding, "X: COMPONENT:LINE: TAG [hint]".
out=$(appstreamcli validate --no-net --pedantic "$scratch/usr/share/metainfo/$app.metainfo.xml" 2>&1) || true
echo "$out"
grep -qE '^.? ?Validation (was successful|failed)' <<<"$out" ||
  { echo "FINDING: appstreamcli did not validate the metainfo"; failed=1; }
mapfile -t tags < <(sed -nE 's/^[EWIP]: [^ ]*: ([a-z0-9-]+).*/\1/p' <<<"$out")
findings appstreamcli "${tags[@]}"

# reuse: every file of the project says who holds its copyright and under
# which licence, and every licence's text is there. reuse reads a copy of the
# project's files (release/project-files.sh): outside a git checkout, as in a
# tree unpacked from the source archive, it would count every file there,
# the build trees in build/ among them.
mkdir "$scratch/project"
"$source/release/project-files.sh" "$source" | (cd "$source" && xargs -0 -r cp --parents -t "$scratch/project")
if ! out=$(reuse --root "$scratch/project" lint 2>&1); then
  echo "$out" | tail -n 30
  findings reuse lint
fi

[ "$failed" -eq 0 ] || { echo "findings that are not accepted: see above"; exit 1; }
echo "the installed desktop entry, metainfo and manual pages validate, and so does the licence information; every finding is accepted"
