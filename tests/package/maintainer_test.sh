#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# The publisher's maintainer in the Debian package (packaging/set-maintainer.sh,
# which packaging/build-deb.sh --maintainer runs on the copy it builds), on
# scratch copies of debian/control and of debian/changelog with an older
# entry added below the newest:
#   - each name of a table (plain, and one with characters that sed or perl
#     would read as markup: & \1 / $) becomes, as written, the control
#     file's Maintainer and the newest entry's sign-off, as
#     dpkg-parsechangelog reads them; the entry's date is kept; nothing else
#     changes (one line of each file; the older entry's sign-off is left);
#   - each value of a table that is not "Name <local@domain>" is refused with
#     status 2, and both files are left as they were;
#   - build-deb.sh refuses such a value with status 2 before it builds
#     anything (its OUT_DIR is not made);
#   - the project's own default is a name and an address.
# Usage: maintainer_test.sh SOURCE_DIR
# Exit status 0 when every case holds, 1 when one fails.
set -euo pipefail
source=$(cd "$1" && pwd)
set_maintainer=$source/packaging/set-maintainer.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

mkdir -p "$work/original/debian"
cp "$source/debian/control" "$work/original/debian/"
{ cat "$source/debian/changelog"
  printf '\nquorvel (0.9.0-1) unstable; urgency=medium\n\n  * An older entry.\n\n -- Older Maintainer <older@example.org>  Tue, 01 Dec 2026 00:00:00 +0000\n'
} >"$work/original/debian/changelog"
field() { dpkg-parsechangelog -l "$work/tree/debian/changelog" -S "$1"; }
fresh() { rm -rf "$work/tree" && cp -r "$work/original" "$work/tree"; }
fresh
timestamp=$(field Timestamp)

names=(
  "Jane Doe <jane@example.org>"
  "J&ne \\1 /x \$HOME <j.doe+deb@mail.example.org>"
)
for name in "${names[@]}"; do
  fresh
  if ! out=$("$set_maintainer" "$work/tree" "$name" 2>&1); then
    fail "[$name] refused: $out"
    continue
  fi
  control=$(sed -n 's/^Maintainer: //p' "$work/tree/debian/control")
  changed_control=$(diff "$work/original/debian/control" "$work/tree/debian/control" | grep -c '^>' || true)
  changed_changelog=$(diff "$work/original/debian/changelog" "$work/tree/debian/changelog" | grep -c '^>' || true)
  fault=""
  [ "$control" = "$name" ] || fault+=" debian/control's Maintainer is '$control';"
  [ "$(field Maintainer)" = "$name" ] || fault+=" the sign-off names '$(field Maintainer)';"
  [ "$(field Timestamp)" = "$timestamp" ] || fault+=" the entry's time is $(field Timestamp), not $timestamp;"
  [ "$changed_control|$changed_changelog" = "1|1" ] ||
    fault+=" $changed_control line(s) of debian/control and $changed_changelog of debian/changelog changed, not one of each;"
  grep -qxF ' -- Older Maintainer <older@example.org>  Tue, 01 Dec 2026 00:00:00 +0000' "$work/tree/debian/changelog" ||
    fault+=" the older entry's sign-off changed;"
  [ -z "$fault" ] && echo "PASS: [$name] is the Maintainer and the newest sign-off, as written, its date kept, nothing else changed" ||
    fail "[$name]:$fault"
done

bad=(
  "a name alone|Jane Doe"
  "an empty address|Jane Doe <>"
  "an address alone|<jane@example.org>"
  "an address without a domain|Jane Doe <jane@localhost>"
  "two names (a comma)|Jane Doe, John Doe <team@example.org>"
  "a blank at the end|Jane Doe <jane@example.org> "
  "two addresses|Jane <a@example.org> <b@example.org>"
  "a line break after it|Jane Doe <jane@example.org>
Built-Using: x"
  "a line break in the name (a field of its own in debian/control)|Jane
Built-Using: x <jane@example.org>"
)
for case in "${bad[@]}"; do
  what=${case%%|*} value=${case#*|}
  fresh
  status=0
  "$set_maintainer" "$work/tree" "$value" >"$work/out" 2>&1 || status=$?
  if [ "$status" -ne 2 ]; then
    fail "$what: status $status, not 2: $(cat "$work/out")"
  elif ! diff -r "$work/original" "$work/tree" >/dev/null; then
    fail "$what: refused, but the files changed"
  else
    echo "PASS: $what: refused (2), the files left as they were"
  fi
done

status=0
"$source/packaging/build-deb.sh" --maintainer "Jane Doe" "$work/out-dir" >"$work/out" 2>&1 || status=$?
if [ "$status" -eq 2 ] && [ ! -e "$work/out-dir" ]; then
  echo "PASS: build-deb.sh refuses --maintainer 'Jane Doe' (2) before it builds"
else
  fail "build-deb.sh --maintainer 'Jane Doe': status $status, OUT_DIR $([ -e "$work/out-dir" ] && echo made || echo not made): $(tail -n 3 "$work/out")"
fi

default=$(sed -n 's/^Maintainer: //p' "$source/debian/control")
"$set_maintainer" --check "$default" 2>/dev/null && [ "$(dpkg-parsechangelog -l "$source/debian/changelog" -S Maintainer)" = "$default" ] &&
  echo "PASS: the default, $default, is a name and an address, in debian/control and the newest sign-off" ||
  fail "debian/control's Maintainer '$default' is not a name and an address, or not the newest sign-off's"
exit "$failed"
