#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Installs the build into a scratch prefix and builds the .deb, then checks
# what a desktop and a package manager read of them. Every finding of the
# checkers fails, except those accepted by name in accepted-findings.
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
installed=(bin/quorvel share/applications/$app.desktop share/metainfo/$app.metainfo.xml
           share/man/man1/quorvel.1.gz share/man/it/man1/quorvel.1.gz
           share/doc/quorvel/README.md share/doc/quorvel/changelog.gz share/doc/quorvel/copyright)
for size in 32 48 64 128 256; do installed+=(share/icons/hicolor/${size}x$size/apps/$app.png); done
for f in "${installed[@]}"; do
  [ -e "$scratch/usr/$f" ] || { echo "not installed: $f"; exit 1; }
done

# The manual pages, as man shows them: no warning of groff's.
for page in share/man/man1/quorvel.1.gz share/man/it/man1/quorvel.1.gz; do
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

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/pkg" >/dev/null
deb=$(ls "$scratch"/pkg/*.deb)
listing=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in "${installed[@]}"; do
  grep -qxF "./usr/$f" <<<"$listing" || { echo "the .deb lacks /usr/$f"; exit 1; }
done
depends=$(dpkg-deb -f "$deb" Depends)
for d in libqt6widgets6 fonts-liberation2; do
  grep -q "$d" <<<"$depends" || { echo "the .deb does not depend on $d: $depends"; exit 1; }
done

# lintian: its errors and warnings, "E: quorvel: TAG [context]"; the package's
# own overrides hide those it accepts, each with its reason.
out=$(lintian "$deb" 2>&1 | grep -v 'running with root privileges' || true)
[ -z "$out" ] || echo "$out"
mapfile -t tags < <(sed -nE 's/^[EW]: [^ ]+: ([a-z0-9-]+).*/\1/p' <<<"$out")
findings lintian "${tags[@]}"

# reuse: every file of the project says who holds its copyright and under
# which licence, and every licence's text is there.
if ! out=$(reuse --root "$source" lint 2>&1); then
  echo "$out" | tail -n 30
  findings reuse lint
fi

[ "$failed" -eq 0 ] || { echo "findings that are not accepted: see above"; exit 1; }
echo "installed files and the .deb are complete; every finding is accepted"
