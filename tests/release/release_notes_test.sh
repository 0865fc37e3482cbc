#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# release/release-notes.sh prints a changelog entry as Markdown:
#   - of a scratch changelog of two entries, with two authors' "[ Name ]"
#     groups, wrapped lines, "-" and "+" items under a "*" one, and
#     characters that Markdown reads as markup: the newest entry by default,
#     the older one when asked, each exactly as written below;
#   - of a changelog with Debian revisions (1.0.0-2 over 1.0.0-1): the
#     upstream version 1.0.0 gives the entry 1.0.0-1, the one that brought
#     it; 1.0.0-2 whole, or by default, gives that entry; each headed 1.0.0;
#   - a version that the changelog does not hold (1.0, for which
#     dpkg-parsechangelog alone, with a warning, gives another entry) fails
#     with status 1 and prints nothing on stdout;
#   - of the project's debian/changelog: its newest entry, with the upstream
#     version (release/changelog.sh Upstream) and the date that
#     dpkg-parsechangelog reads there and every word of its
#     changes, in their order.
# Usage: release_notes_test.sh SOURCE_DIR
# Exit status 0 when every case holds, 1 when one fails.
set -euo pipefail
source=$(cd "$1" && pwd)
notes=$source/release/release-notes.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

cat >"$work/changelog" <<'EOF'
quorvel (1.1.0) unstable; urgency=medium

  [ Ada ]
  * The cut-off frequency takes *any* unit_prefix, e.g. <1k> & [2M], with
    a `\` left as it is.
    - A wrapped sub-item, which goes on
      here.
    + A deeper one.
  * Two items in a row.

  [ Bob ]
  * One more.

 -- The Quorvel developers <>  Sat, 02 Jan 2027 23:30:00 -0200

quorvel (1.0.0) unstable; urgency=medium

  * First release.

 -- The Quorvel developers <>  Tue, 22 Dec 2026 00:00:00 +0000
EOF
cat >"$work/newest.md" <<'EOF'
# Quorvel 1.1.0

Released on 2027-01-03.

**Ada**

- The cut-off frequency takes \*any\* unit\_prefix, e.g. \<1k\> \& \[2M\], with a \`\\\` left as it is.
  - A wrapped sub-item, which goes on here.
  - A deeper one.
- Two items in a row.

**Bob**

- One more.
EOF
cat >"$work/older.md" <<'EOF'
# Quorvel 1.0.0

Released on 2026-12-22.

- First release.
EOF

# case NAME EXPECTED ARGS...: the notes for ARGS are EXPECTED's lines exactly.
case_() {
  local name=$1 expected=$2 out
  shift 2
  if ! out=$("$notes" "$@" 2>&1); then
    fail "$name: release-notes.sh $*: $out"
  elif ! diff <(printf '%s\n' "$out") "$expected"; then
    fail "$name: the notes differ from the expected (< printed, > expected)"
  else
    echo "PASS: $name"
  fi
}
case_ "the newest entry by default" "$work/newest.md" -l "$work/changelog"
case_ "the entry asked for" "$work/older.md" -l "$work/changelog" 1.0.0

# Debian revisions: the release's files name the upstream version, and its
# notes are the entry that brought it, not a later revision of the package.
cat >"$work/revisions" <<'EOF'
quorvel (1.0.0-2) unstable; urgency=medium

  * The package recommends the platform theme.

 -- The Quorvel developers <developers@quorvel.org>  Tue, 05 Jan 2027 00:00:00 +0000

quorvel (1.0.0-1) unstable; urgency=medium

  * First release.

 -- The Quorvel developers <developers@quorvel.org>  Tue, 22 Dec 2026 00:00:00 +0000
EOF
cat >"$work/revision.md" <<'EOF'
# Quorvel 1.0.0

Released on 2027-01-05.

- The package recommends the platform theme.
EOF
case_ "Debian revisions: the upstream version asked for gives the entry that brought it" \
  "$work/older.md" -l "$work/revisions" 1.0.0
case_ "Debian revisions: a revision asked for whole" "$work/revision.md" -l "$work/revisions" 1.0.0-2
case_ "Debian revisions: the newest entry, headed by its upstream version" "$work/revision.md" -l "$work/revisions"

status=0
out=$("$notes" -l "$work/changelog" 1.0 2>"$work/err") || status=$?
if [ "$status" -ne 1 ] || [ -n "$out" ]; then
  fail "a version with no entry: status $status (1 expected), stdout: ${out:-nothing}"
else
  echo "PASS: a version with no entry fails: $(cat "$work/err")"
fi

# The project's changelog: the heading and date from dpkg-parsechangelog, and
# the words of the entry's changes (those of its lines after the header, the
# item marks left out) those of the notes' list, markup escapes left out.
changelog=$source/debian/changelog
version=$("$source/release/changelog.sh" -l "$changelog" Upstream)
date=$(date -u -d "@$(dpkg-parsechangelog -l "$changelog" -S Timestamp)" +%Y-%m-%d)
if ! out=$("$notes" 2>&1); then
  fail "release-notes.sh of debian/changelog: $out"
else
  [ "$(sed -n 1p <<<"$out")" = "# Quorvel $version" ] || fail "debian/changelog: the heading is not '# Quorvel $version'"
  [ "$(sed -n 3p <<<"$out")" = "Released on $date." ] || fail "debian/changelog: the date line is not 'Released on $date.'"
  words() { tr -s ' \n' '\n\n' | grep -vxE '[-*+.]|' || true; }
  diff <(dpkg-parsechangelog -l "$changelog" -S Changes | tail -n +3 | words) \
       <(tail -n +5 <<<"$out" | sed -E 's/\\(.)/\1/g' | words) >"$work/words.diff" ||
    { cat "$work/words.diff"; fail "debian/changelog: the notes' words are not the entry's (< changelog, > notes)"; }
  [ "$failed" -ne 0 ] || echo "PASS: debian/changelog's newest entry, $version of $date, every word of it"
fi
exit "$failed"
