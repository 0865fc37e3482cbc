#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# release.sh makes a release of a commit alone: in a tree with changes that
# are not committed it stops with status 1 and a message naming the change,
# before it builds or writes anything. Each case runs in a scratch clone of
# SOURCE_DIR's repository, with SOURCE_DIR's release.sh committed there and
# the project's build scripts (tools/setup.sh, windows.sh, web.sh, and cmake,
# ctest and ninja on PATH) replaced by stand-ins that note a build and fail:
#   a tracked file modified, a change staged, a tracked file deleted, an
#   untracked file                        refused, nothing built, no dist/;
#   an ignored file (in build/)           not refused: release.sh goes on to
#                                         build, which the stand-ins note.
# Usage: refuses_dirty_test.sh SOURCE_DIR
# Exit status 0 when every case holds, 1 when one fails, 77 (skipped) when
# SOURCE_DIR is not a git checkout (a build from a source archive).
set -euo pipefail
source=$(cd "$1" && pwd)
[ "$(git -C "$source" rev-parse --show-toplevel 2>/dev/null)" = "$source" ] ||
  { echo "SKIP: $source is not a git checkout"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The clone, and the stand-ins of the builds, which note a call in
# $work/built and fail.
# shellcheck source=tests/release/stand_in_clone.sh
. "$(dirname "$0")/stand_in_clone.sh"

cases=(
  "a tracked file modified|refused|echo changed >>README.md|README.md"
  "a change staged|refused|echo changed >>README.md && git add README.md|README.md"
  "a tracked file deleted|refused|rm README.md|README.md"
  "an untracked file|refused|echo new >notes.txt|notes.txt"
  "an ignored file in build/|built|mkdir -p build && echo old >build/left-over|"
)
failures=0
for row in "${cases[@]}"; do
  IFS='|' read -r what expected change named <<<"$row"
  gitc reset -q --hard
  gitc clean -q -f -d -x
  rm -f "$work/built"
  (cd "$clone" && eval "$change")
  status=0
  (cd "$clone" && PATH=$work/bin:$PATH ./release.sh) >"$work/out" 2>&1 || status=$?
  fault=""
  if [ "$expected" = refused ]; then
    [ "$status" -eq 1 ] || fault="status $status, not 1"
    grep -q "refused: the tree has changes that are not committed" "$work/out" || fault+=" no refusal's message;"
    grep -q "$named" "$work/out" || fault+=" $named not named;"
    [ ! -e "$work/built" ] || fault+=" it built: $(head -n 1 "$work/built");"
    [ ! -e "$clone/dist" ] || fault+=" it wrote dist/;"
    [ ! -e "$clone/build" ] || fault+=" it wrote build/;"
  else
    ! grep -q "refused" "$work/out" || fault="refused"
    [ -e "$work/built" ] || fault+=" it did not go on to build;"
  fi
  if [ -n "$fault" ]; then
    echo "FAIL: $what: $fault"
    sed 's/^/  | /' "$work/out"
    failures=$((failures + 1))
  else
    echo "PASS: $what: $( [ "$expected" = refused ] && echo "refused ($(grep -c . "$work/out") lines), nothing built or written" || echo "not refused; it went on to build")"
  fi
done
[ "$failures" -eq 0 ]
