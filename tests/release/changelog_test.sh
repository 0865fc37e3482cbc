#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# The project's version comes from debian/changelog alone, read by
# dpkg-parsechangelog: by cmake/Changelog.cmake for the build (before
# project(), which takes its version) and by release/changelog.sh for the
# scripts. On scratch changelogs, each configured in a scratch project that
# includes the module as the top CMakeLists.txt does:
#   - a table of newest versions: a native one, one with an epoch and a
#     Debian revision, one whose upstream part holds a hyphen, give their
#     upstream part to project() and the same from `changelog.sh Upstream`;
#     one whose upstream part is not digits and dots (~rc1), and one with a
#     hyphen left in its upstream part, fail the configuration, saying so;
#   - three entries of two releases (1.1.0-1, 1.0.0-2, 1.0.0-1) give the
#     metainfo's releases, newest first, each once, under its upstream
#     version, from the entry that brought it (1.0.0-1, not the later
#     revision), dated with its sign-off's day (zero-padded), the items whole
#     (continued lines joined, "&", "<" escaped, ";" kept), and the newest
#     entry's version and time;
#   - the project's own debian/changelog: the module's version is
#     project()'s, and changelog.sh's.
# Usage: changelog_test.sh SOURCE_DIR
# Exit status 0 when every case passes, 1 when one fails.
set -euo pipefail
source=$(realpath -e -- "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

mkdir "$work/project"
cat >"$work/project/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.25)
include($source/cmake/Changelog.cmake)
project(scratch VERSION \${QUORVEL_VERSION} LANGUAGES NONE)
file(WRITE \${CMAKE_BINARY_DIR}/out.txt
  "\${PROJECT_VERSION}|\${QUORVEL_DEBIAN_VERSION}|\${QUORVEL_SOURCE_DATE_EPOCH}\\n\${QUORVEL_RELEASES_XML}")
EOF

# entry VERSION DATE ITEM...: one changelog entry.
entry() {
  local version=$1 date=$2
  shift 2
  echo "quorvel ($version) unstable; urgency=medium"
  echo
  printf '%s\n' "$@"
  echo
  echo " -- The Quorvel developers <developers@quorvel.org>  $date"
  echo
}
# configure CHANGELOG: configures the scratch project; its out.txt in $work/build.
configure() {
  rm -rf "$work/build"
  cmake -S "$work/project" -B "$work/build" -DQUORVEL_CHANGELOG="$1" >"$work/log" 2>&1
}

# version | upstream for project(), or "fails"
cases=(
  "1.0.0|1.0.0"
  "2:1.2.3-4|1.2.3"
  "1.2-3-1|fails"
  "1.0.0~rc1|fails"
  "3.1-0.1|3.1"
)
for case in "${cases[@]}"; do
  version=${case%|*} want=${case#*|}
  entry "$version" "Tue, 22 Dec 2026 00:00:00 +0000" "  * A release." >"$work/changelog"
  if [ "$want" = fails ]; then
    if configure "$work/changelog"; then
      fail "$version: configured, with the version $(head -n 1 "$work/build/out.txt" | cut -d '|' -f 1)"
    elif ! grep -q "not of digits and dots" "$work/log"; then
      fail "$version: the configuration failed, not for its version:"; sed 's/^/  | /' "$work/log"
    else
      echo "PASS: $version: refused, its upstream part is not of digits and dots"
    fi
    continue
  fi
  configure "$work/changelog" || { fail "$version: the configuration failed:"; sed 's/^/  | /' "$work/log"; continue; }
  got=$(head -n 1 "$work/build/out.txt")
  script=$("$source/release/changelog.sh" -l "$work/changelog" Upstream)
  [ "$got" = "$want|$version|1797897600" ] || fail "$version: project() has $got, not $want|$version|1797897600"
  [ "$script" = "$want" ] || fail "$version: changelog.sh Upstream prints $script, not $want"
  [ "$got|$script" = "$want|$version|1797897600|$want" ] && echo "PASS: $version gives project() $want, as changelog.sh does"
done

# Two releases, the first with two Debian revisions: the metainfo's
# releases, each under its upstream version, once, with the entry that
# brought it.
{
  entry "1.1.0-1" "Sat, 02 Jan 2027 10:30:00 +0100" \
    "  * Two-line item, with R & C;" "    values < 1 MOhm." "  * One more."
  entry "1.0.0-2" "Wed, 30 Dec 2026 00:00:00 +0000" "  * The package recommends the platform theme."
  entry "1.0.0-1" "Tue, 22 Dec 2026 00:00:00 +0000" "  * First release."
} >"$work/changelog"
cat >"$work/want.xml" <<'EOF'
    <release version="1.1.0" date="2027-01-02">
      <description>
        <ul>
          <li>Two-line item, with R &amp; C; values &lt; 1 MOhm.</li>
          <li>One more.</li>
        </ul>
      </description>
    </release>
    <release version="1.0.0" date="2026-12-22">
      <description>
        <ul>
          <li>First release.</li>
        </ul>
      </description>
    </release>
EOF
if configure "$work/changelog"; then
  # The module strips the XML's first indent; the file gives it back.
  { printf '    '; tail -n +2 "$work/build/out.txt"; echo; } >"$work/got.xml"
  if [ "$(head -n 1 "$work/build/out.txt")" != "1.1.0|1.1.0-1|1798882200" ]; then
    fail "two releases: the newest is $(head -n 1 "$work/build/out.txt"), not 1.1.0|1.1.0-1|1798882200"
  elif ! diff "$work/want.xml" "$work/got.xml" >"$work/xml.diff"; then
    fail "two releases: the metainfo's are not the changelog's (< wanted, > made):"; sed 's/^/  | /' "$work/xml.diff"
  else
    echo "PASS: two releases: both, newest first, by upstream version, the entry that brought each (a later Debian revision left out), dated by its sign-off, items whole and escaped"
  fi
else
  fail "two releases: the configuration failed:"; sed 's/^/  | /' "$work/log"
fi

# The project's own changelog and project().
project=$(sed -n 's/^project(quorvel VERSION \([^ )]*\).*/\1/p' "$source/CMakeLists.txt")
[ "$project" = '${QUORVEL_VERSION}' ] || fail "CMakeLists.txt's project() has the version \"$project\", not the changelog's"
configure "$source/debian/changelog" || { fail "debian/changelog: the configuration failed:"; sed 's/^/  | /' "$work/log"; }
if [ -f "$work/build/out.txt" ]; then
  got=$(head -n 1 "$work/build/out.txt" | cut -d '|' -f 1)
  script=$("$source/release/changelog.sh" Upstream)
  [ "$got" = "$script" ] && [ -n "$got" ] && [ "$project" = '${QUORVEL_VERSION}' ] &&
    echo "PASS: debian/changelog: project() takes $got from it, as changelog.sh prints" ||
    fail "debian/changelog: the module gives $got, changelog.sh $script"
fi
exit "$failed"
