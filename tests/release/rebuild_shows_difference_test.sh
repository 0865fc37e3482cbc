#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# The rebuild shows the difference it exists to find: a Windows download
# published from a scratch copy of this commit with one constant changed
# (the same version, signed with throw-away keys), rebuilt by
# `release/verify.py --rebuild` from the real commit, must fail with
# diffoscope's report naming quorvel.exe and showing its changed bytes,
# although the published signature cannot attach to the rebuilt program;
# uninstall.exe, which the constant does not reach, must be found the same;
# the rebuild's folder with its logs and reports must be kept and named.
# Once the published signature was hidden behind osslsigncode's failure to
# attach it, and the rebuild said only that it made no release folder.
# The published folder holds the Windows downloads alone, with the source
# archive and the signed lists, so that the rebuild builds the Windows part
# alone: two builds of the Windows program (Qt for Windows cached), a
# minute or two on two cores; each bounded (20 and 30 minutes, status 124
# past them: a failure).
# Usage: tests/release/rebuild_shows_difference_test.sh   (from a clean checkout)
# Exit status 0 when the rebuild fails as it must, 1 otherwise; 77 (skip)
# outside a git checkout.
set -euo pipefail
cd "$(dirname "$0")/../.."
top=$(pwd)
git rev-parse --is-inside-work-tree >/dev/null 2>&1 || { echo "SKIP: not a git checkout"; exit 77; }
work=$(mktemp -d)
kept=""
end() {
  [ -n "$kept" ] && [ -d "$kept/quorvel" ] && git -C "$top" worktree remove --force "$kept/quorvel" 2>/dev/null
  git -C "$top" worktree prune
  [ -z "$kept" ] || rm -rf "$kept"
  [ ! -d "$work/gnupg" ] || gpgconf --homedir "$work/gnupg" --kill all 2>/dev/null || true
  rm -rf "$work"
}
trap end EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

tests/release/throwaway_keys.sh "$work/keys" >/dev/null
version=$(release/changelog.sh Upstream)
commit=$(git rev-parse HEAD)
# The CI presets, on both sides (the verifier takes them when CI is set).
export CI=true
preset=windows-ci
QUORVEL_QT_WINDOWS=$(tools/cross-qt.sh windows | tail -n 1)
export QUORVEL_QT_WINDOWS

# The planted copy: this commit, one constant off, built and signed.
planted=$work/planted
git clone -q --no-hardlinks "$top" "$planted"
git -C "$planted" checkout -q --detach "$commit"
sed -i 's/^constexpr double kPi = 3\.141592654;$/constexpr double kPi = 3.141592653;/' "$planted/core/src/design.cpp"
if git -C "$planted" diff --quiet; then
  echo "FAIL: the constant to change is not in core/src/design.cpp: the test plants nothing"
  exit 1
fi
started=$SECONDS
# Signed as the release signs them: release/signing.py, with the throw-away
# code-signing key.
mkdir -p "$work/signing" "$planted/build/$preset/signed"
(cd "$planted" &&
  cmake --preset "$preset" -DQUORVEL_BUILD_TESTS=OFF >"$work/planted.log" 2>&1 &&
  timeout 1200 cmake --build --preset "$preset" --target windows_packages >>"$work/planted.log" 2>&1 &&
  timeout 600 /usr/bin/python3 -c '
import sys
sys.path.insert(0, "release")
import signing
build, version, epoch, pkcs12, password, work, out = sys.argv[1:]
key = signing.AuthenticodeKey.open(pkcs12, password, None, None, None, work)
signing.sign_windows(build, version, epoch, key, out)
' "build/$preset" "$version" "$(release/changelog.sh Timestamp)" "$work/keys/codesign.p12" "$work/keys/codesign.pass" \
    "$work/signing" "build/$preset/signed" >>"$work/planted.log" 2>&1) ||
  { tail -n 30 "$work/planted.log"; echo "FAIL: the planted copy does not build"; exit 1; }
echo "== the planted copy built and signed in $((SECONDS - started)) s"

# The published folder: the planted Windows downloads, the real source
# archive, the lists signed by the throw-away key.
published=$work/published/quorvel-$version
mkdir -p "$published"
cp "$planted/build/$preset/signed/quorvel-$version-windows-x64-setup.exe" \
   "$planted/build/$preset/signed/quorvel-$version-windows-x64.zip" "$published/"
release/source-archive.sh HEAD "$published/quorvel-$version.tar.xz"
packaging/sha256sums.sh "$published"
export GNUPGHOME=$work/gnupg
mkdir -m 0700 "$GNUPGHOME"
gpg --batch --quiet --import "$work/keys/openpgp-secret.asc" 2>/dev/null
gpg --batch --quiet --armor --detach-sign --output "$published/SHA256SUMS.asc" "$published/SHA256SUMS"

started=$SECONDS
status=0
timeout 1800 /usr/bin/python3 release/verify.py --key "$work/keys/openpgp-public.asc" --signer "$work/keys/codesign.pem" \
  --ca "$work/keys/ca.pem" --rebuild "$published" >"$work/out" 2>&1 || status=$?
echo "== verify.py --rebuild: status $status in $((SECONDS - started)) s"
kept=$(sed -n 's/^note: the rebuild.s logs.* are kept in \([^ ]*\).*/\1/p' "$work/out" | tail -n 1)
show() { sed 's/^/    /' "$work/out" | grep -v '^    rebuild: ' | tail -n 60; }

[ "$status" -eq 1 ] || fail "the rebuild of a planted program exits $status, where 1 is wanted"
grep -q "^PASS: quorvel $version.*SHA256SUMS signed" "$work/out" ||
  fail "the planted folder did not pass its check before the rebuild (it is signed with the test's keys)"
grep -qF "SAME: quorvel-$version.tar.xz" "$work/out" ||
  fail "the source archive, the real commit's on both sides, is not found the same"
for inner in "quorvel.exe in quorvel-$version-windows-x64.zip" "quorvel.exe in quorvel-$version-windows-x64-setup.exe"; do
  grep -qF "DIFFERS: $inner (its signature removed): diffoscope's report" "$work/out" ||
    fail "no diffoscope report names $inner"
done
grep -qF "SAME: uninstall.exe in quorvel-$version-windows-x64-setup.exe (its signature removed)" "$work/out" ||
  fail "the uninstaller, which the constant does not reach, is not found the same: the comparison is not of the bytes alone"
# diffoscope's binary diff: a line of the published bytes and one of the
# rebuilt, at one offset ("-0034b2c0: 1122 ..." / "+0034b2c0: 1133 ...").
removed=$(grep -cE '^  -[0-9a-f]{8}: ' "$work/out" || true)
added=$(grep -cE '^  \+[0-9a-f]{8}: ' "$work/out" || true)
{ [ "$removed" -ge 1 ] && [ "$added" -ge 1 ]; } ||
  fail "the report shows no changed bytes (lines of the published bytes: $removed, of the rebuilt: $added)"
tail -n 2 "$work/out" | grep -qE "^FAIL: quorvel $version.*the rebuild differs in: .*quorvel\.exe" ||
  fail "the last verdict does not name quorvel.exe"
if [ -z "$kept" ] || [ ! -d "$kept/logs" ] || ! ls "$kept"/reports/*quorvel.exe* >/dev/null 2>&1; then
  fail "the rebuild's folder, with its logs and the whole reports, is not kept and named (\"$kept\")"
fi
if [ "$failures" -gt 0 ]; then
  show
  echo "FAIL: $failures check(s) of the planted program's rebuild"
  exit 1
fi
grep -E '^DIFFERS|^SAME|^FAIL|^  [-+][0-9a-f]{8}: ' "$work/out" | sed -n 's/^/    /; 1,14p'
echo "PASS: the rebuild of a planted quorvel.exe fails, and diffoscope shows its changed bytes in the zip's and the setup's program"
