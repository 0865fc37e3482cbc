#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# The README's check "with Debian's own tools alone", run as written on a
# copy of a signed release folder: its commands (the indented lines of
# README's paragraphs from "With Debian's own tools alone" to "The builds
# are reproducible"), with the publisher's key and the version put in,
# must each exit 0, every sha256sum line must end in OK, and
# SHA256SUMS-contents must have every one of its files verified (once the
# recipe ran "sha256sum -c --ignore-missing SHA256SUMS-contents" in the
# folder as downloaded, which verifies none: "no file was verified",
# status 1). Then one byte of an unpacked quorvel.exe changed must make the
# last command fail.
# Usage: readme_recipe_test.sh README RELEASE_DIR OPENPGP_CERT
# Exit status 0 when the recipe checks the folder as it says, 1 otherwise.
set -euo pipefail
readme=$(realpath -e -- "${1:?usage: readme_recipe_test.sh README RELEASE_DIR OPENPGP_CERT}")
release=$(realpath -e -- "${2:?}")
cert=$(realpath -e -- "${3:?}")
version=$(basename "$release")
version=${version#quorvel-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The recipe: the indented lines between the two paragraphs.
sed -n "/^With Debian's own tools alone/,/^The builds are reproducible/p" "$readme" |
  sed -n 's/^    //p' | sed -e "s|publisher-key\.asc|$cert|g" -e "s/1\.0\.0/$version/g" >"$work/recipe"
[ "$(wc -l <"$work/recipe")" -ge 5 ] || { cat "$work/recipe"; echo "FAIL: the README's recipe is not found (fewer than 5 commands)"; exit 1; }
grep -q 'sha256sum -c .*SHA256SUMS-contents$' "$work/recipe" ||
  { echo "FAIL: the recipe does not check SHA256SUMS-contents"; exit 1; }

cp -r "$release" "$work/folder"
number=0
while IFS= read -r command; do
  number=$((number + 1))
  status=0
  (cd "$work/folder" && bash -c "$command") >"$work/out.$number" 2>&1 || status=$?
  echo "\$ $command  (status $status)"
  [ "$status" -eq 0 ] || { sed 's/^/    /' "$work/out.$number" | tail -n 10; fail "the recipe's command $number exits $status: $command"; }
  if [[ $command == sha256sum* ]]; then
    bad=$(grep -cv ': OK$' "$work/out.$number" || true)
    [ "$bad" -eq 0 ] || { grep -v ': OK$' "$work/out.$number" | sed 's/^/    /' | head; fail "command $number prints $bad line(s) not ending in OK"; }
  fi
done <"$work/recipe"
last=$(grep -n 'sha256sum -c .*SHA256SUMS-contents$' "$work/recipe" | tail -n 1 | cut -d: -f1)
verified=$(grep -c ': OK$' "$work/out.$last" || true)
listed=$(wc -l <"$release/SHA256SUMS-contents")
[ "$verified" -eq "$listed" ] ||
  fail "the recipe verified $verified of the $listed files of SHA256SUMS-contents: it does not unpack each download into the listed names"

# A planted fault: a byte of the unpacked program changed.
exe=$work/folder/quorvel-$version-windows-x64/quorvel.exe
if [ -f "$exe" ]; then
  printf 'X' | dd of="$exe" bs=1 seek=4096 conv=notrunc 2>/dev/null
  if (cd "$work/folder" && bash -c "$(sed -n "${last}p" "$work/recipe")") >"$work/planted" 2>&1; then
    fail "the recipe's last command passes an unpacked quorvel.exe with a byte changed"
  elif ! grep -q "quorvel-$version-windows-x64/quorvel.exe: FAILED" "$work/planted"; then
    fail "the recipe's last command fails, but does not name the changed quorvel.exe"
  fi
else
  fail "the recipe did not unpack quorvel-$version-windows-x64/quorvel.exe"
fi
if [ "$failures" -gt 0 ]; then
  echo "FAIL: $failures check(s) of the README's recipe"
  exit 1
fi
echo "PASS: the README's recipe verifies all $listed files of SHA256SUMS-contents and every file of SHA256SUMS in the folder, OK each, and fails a changed quorvel.exe"
