#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# packaging/sha256sums.sh on a folder with something it cannot read, in a
# folder that holds a former SHA256SUMS: a file that cannot be read, and a
# subfolder that cannot be listed. Each must fail with exit status 1 and a
# message that names it, leave the former SHA256SUMS as it was, byte for
# byte, and leave no draft (SHA256SUMS.new) beside it: a list with a file
# missing would be signed as the release's. The same folder, readable, is
# listed (so that the failure is the unreadable file's).
# The writer runs as a user whom file modes stop: the caller, or, as root
# (whom chmod 000 does not stop), the user nobody, through setpriv. That
# the user cannot read the file is checked first.
# Usage: sha256sums_unreadable_test.sh SHA256SUMS_SH
# Exit status 0 when every case passes, 1 when one fails.
set -euo pipefail
work=$(mktemp -d)
trap 'chmod -R u+rwX "$work"; rm -rf "$work"' EXIT
chmod 0755 "$work"
# A copy that the unprivileged user can read, whatever the caller's folders.
sums=$work/sha256sums.sh
cp "$1" "$sums"
chmod 0755 "$sums"
failed=0
fail() { echo "FAIL: $*"; failed=1; }
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi

# case NAME WHAT: a folder with readable files, a former SHA256SUMS, and
# NAME (a file, or a folder with a file) made unreadable to the user.
case_of() {
  local name=$1 what=$2 dir=$work/$1
  mkdir -p "$dir/sub"
  printf 'a\n' >"$dir/a"
  printf 'z\n' >"$dir/z"
  printf 'c\n' >"$dir/sub/c"
  if [ "$what" = folder ]; then mkdir -p "$dir/$name"; printf 'hidden\n' >"$dir/$name/inside"; else printf 'hidden\n' >"$dir/$name"; fi
  printf '%064d  former\n' 0 >"$dir/SHA256SUMS"
  cp "$dir/SHA256SUMS" "$work/$name.former"
  [ ${#as_user[@]} -eq 0 ] || chown -R nobody:nogroup "$dir"
  "${as_user[@]}" "$sums" "$dir" >/dev/null 2>&1 || { fail "$what: the writer fails on the folder while it is readable"; return; }
  cp "$work/$name.former" "$dir/SHA256SUMS"
  chmod 000 "$dir/$name"
  if "${as_user[@]}" test -r "$dir/$name"; then
    fail "$what: cannot make $name unreadable to $("${as_user[@]}" id -un)"; return
  fi
  local status=0
  "${as_user[@]}" "$sums" "$dir" >"$work/$name.out" 2>&1 || status=$?
  if [ "$status" -ne 1 ]; then
    fail "$what: the writer's exit status is $status, not 1"; sed 's/^/  | /' "$work/$name.out"
  elif ! cmp -s "$dir/SHA256SUMS" "$work/$name.former"; then
    fail "$what: the former SHA256SUMS was changed:"; sed 's/^/  | /' "$dir/SHA256SUMS"
  elif [ -e "$dir/SHA256SUMS.new" ]; then
    fail "$what: a draft SHA256SUMS.new is left"
  elif ! grep -q "$name" "$work/$name.out"; then
    fail "$what: the message does not name $name: $(cat "$work/$name.out")"
  else
    echo "PASS: $what: fails (1), named, the former SHA256SUMS as it was, no draft"
  fi
}
case_of unreadable file
case_of unlistable folder
[ "$failed" -eq 0 ] && echo "PASS: sha256sums.sh fails whole on a file it cannot read or a folder it cannot list, as $("${as_user[@]}" id -un)"
exit "$failed"
