#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# packaging/sha256sums.sh, the one writer of SHA256SUMS, on a scratch folder
# of names that sort otherwise outside the C locale (capitals, ".", "-",
# spaces, a name with a newline) and a subfolder:
#   - without NAME: every file once, SHA256SUMS itself left out, names
#     relative to the folder in the C locale's order although the caller's
#     locale is another, and `sha256sum -c` passes in the folder;
#   - with NAMEs: a folder stands for its files, a file named twice (by
#     itself and in its folder) is listed once, nothing else is listed;
#   - a missing NAME fails, and the former SHA256SUMS is left as it was,
#     with no draft beside it.
# Usage: sha256sums_test.sh SHA256SUMS_SH
# Exit status 0 when every case passes, 1 when one fails.
set -euo pipefail
sums=$(realpath -e -- "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

dir=$work/folder
mkdir -p "$dir/sub"
for name in "b" "B" "a b" "a-b" "a.b" "sub/c" "sub/D" "line
break"; do
  printf '%s' "$name" >"$dir/$name"
done
# The names as sha256sum -c reads them, one a line: the newline's escaped.
names() { sed -e 's/^\\\?[0-9a-f]\{64\}  //' "$dir/SHA256SUMS"; }

locale=$(locale -a | grep -v -i -m 1 -e '^C\b' -e '^C\.' -e '^POSIX$' || true)
LC_ALL=${locale:-C.UTF-8} "$sums" "$dir" || fail "every file: the writer failed"
want=$(printf '%s\n' 'B' 'a b' 'a-b' 'a.b' 'b' 'line\nbreak' 'sub/D' 'sub/c')
if [ "$(names)" != "$want" ]; then
  fail "every file: the names are not those of the folder in the C locale's order:"; names | sed 's/^/  | /'
elif ! (cd "$dir" && sha256sum --quiet -c SHA256SUMS); then
  fail "every file: sha256sum -c fails in the folder"
else
  echo "PASS: every file, SHA256SUMS left out, in the C order (written in ${locale:-C.UTF-8}), checked by sha256sum -c"
fi

"$sums" "$dir" sub "a b" sub/c || fail "NAMEs: the writer failed"
want=$(printf '%s\n' 'a b' 'sub/D' 'sub/c')
[ "$(names)" = "$want" ] && echo "PASS: NAMEs: a folder's files, each once, nothing else" ||
  { fail "NAMEs: not the files named, each once:"; names | sed 's/^/  | /'; }

cp "$dir/SHA256SUMS" "$work/former"
if "$sums" "$dir" "a b" missing 2>"$work/err"; then
  fail "a missing NAME: the writer succeeded"
elif ! cmp -s "$dir/SHA256SUMS" "$work/former" || [ -e "$dir/SHA256SUMS.new" ]; then
  fail "a missing NAME: SHA256SUMS was changed, or its draft left"
elif ! grep -q missing "$work/err"; then
  fail "a missing NAME: the message does not name it: $(cat "$work/err")"
else
  echo "PASS: a missing NAME fails, named, the former SHA256SUMS left as it was"
fi
exit "$failed"
