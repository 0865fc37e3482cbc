#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Builds the Windows downloads of a test-only next release, for the tests of
# the setup over an installed version (test_upgrade.py): a copy of the
# project's files (release/project-files.sh) in OUT_DIR/quorvel, whose
# debian/changelog gets one more entry on top, the newest version with its
# last number one higher (1.0.0 gives 1.0.1) a day later, and whose setup
# leaves README.md out, so that an upgrade has a file of the old version to
# remove. Nothing of it is committed or published. It is built with the same
# preset and Qt for Windows ($QUORVEL_QT_WINDOWS) as the caller's tree, the
# target windows_packages alone, in OUT_DIR/quorvel/build/PRESET; the copy's
# files keep their times, and the two changed ones the times of those they
# come from, so that a build tree left there by an earlier run is brought up
# to date rather than made anew.
# Usage: next_version.sh SOURCE_DIR PRESET OUT_DIR
# The next version's setup is also OUT_DIR/next-setup.exe, a symbolic link to
# it, and its path is printed as the last line. Exit status 0 when it is
# built; 1 when a step fails (the build's log's tail is printed); 2 on a
# wrong usage.
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: next_version.sh SOURCE_DIR PRESET OUT_DIR" >&2; exit 2; }
source=$(cd "$1" && pwd -P)
preset=$2
out=$3
: "${QUORVEL_QT_WINDOWS:?QUORVEL_QT_WINDOWS must name the Qt for Windows (tools/cross-qt.sh windows prints it)}"
changelog=$source/debian/changelog
field() { "$source/release/changelog.sh" -l "$changelog" "$1"; }
version=$(field Upstream)
[[ $version =~ ^([0-9.]*\.)?([0-9]+)$ ]] ||
  { echo "FAIL: the version $version does not end in a number"; exit 1; }
next=${BASH_REMATCH[1]}$((BASH_REMATCH[2] + 1))
when=$(date -u -R -d "@$(($(field Timestamp) + 86400))")

tree=$out/quorvel
mkdir -p "$tree"
# The copy anew, but for its build trees.
find "$tree" -mindepth 1 -maxdepth 1 ! -name build -exec rm -rf {} +
"$source/release/project-files.sh" "$source" |
  (cd "$source" && while IFS= read -r -d '' name; do
     [ -e "$name" ] && printf '%s\0' "$name"
   done | xargs -0 cp -p --parents -t "$tree")
{
  printf 'quorvel (%s) unstable; urgency=medium\n\n' "$next"
  printf '  * A test-only release after %s, never published: its setup installs\n' "$version"
  printf '    no README.md.\n\n'
  printf ' -- %s  %s\n\n' "$(field Maintainer)" "$when"
  cat "$changelog"
} >"$tree/debian/changelog"
touch -r "$changelog" "$tree/debian/changelog"
nsi=packaging/windows/quorvel.nsi.in
grep -q '^ *!insertmacro INSTALL_FILE README\.md$' "$source/$nsi" ||
  { echo "FAIL: $nsi installs no README.md with INSTALL_FILE"; exit 1; }
sed -i '/^ *!insertmacro INSTALL_FILE README\.md$/d' "$tree/$nsi"
touch -r "$source/$nsi" "$tree/$nsi"

log=$out/build.log
(cd "$tree" && cmake --preset "$preset" -DQUORVEL_BUILD_TESTS=OFF &&
  cmake --build --preset "$preset" --target windows_packages) >"$log" 2>&1 ||
  { tail -n 40 "$log"; echo "FAIL: the build of $next failed (log: $log)"; exit 1; }
setup=$tree/build/$preset/quorvel-$next-windows-x64-setup.exe
[ -f "$setup" ] || { echo "FAIL: the build of $next made no $setup"; exit 1; }
ln -sfn "$(realpath "$setup")" "$out/next-setup.exe"
echo "built $next after $version in $SECONDS s:"
echo "$setup"
