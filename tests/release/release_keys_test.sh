#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# release.sh tries the publisher's keys before it builds or writes
# anything: a wrong OpenPGP passphrase (on both of its routes: a key file,
# and a fingerprint in GNUPGHOME), a key with a passphrase and none given, a
# fingerprint the keyring lacks, a wrong PKCS#12 password or none, a
# certificate that is not for code signing each stop it at once with status
# 1, its message, and nothing built, no build/ and no dist/. With the right
# passphrase or password it goes on to build.
# In a clone of SOURCE_DIR's commit with this checkout's release.sh, whose
# builds (cmake, ctest, ninja, tools/setup.sh, windows.sh, web.sh) are
# stand-ins that note their call and fail, so that "it went on to build"
# takes a second; keys from throwaway_keys.sh; each case in a GnuPG home of
# its own, so that no gpg-agent keeps a passphrase from one case for the
# next.
# Usage: release_keys_test.sh SOURCE_DIR
# Exit status 0 when every case holds, 1 when one fails, 77 (skipped) when
# SOURCE_DIR is not a git checkout (a build from a source archive).
set -euo pipefail
source=$(cd "$1" && pwd)
[ "$(git -C "$source" rev-parse --show-toplevel 2>/dev/null)" = "$source" ] ||
  { echo "SKIP: $source is not a git checkout"; exit 77; }
work=$(mktemp -d)
home=""
trap '[ -z "$home" ] || gpgconf --homedir "$home" --kill all 2>/dev/null; rm -rf "$work"' EXIT
keys=$work/keys
"$source/tests/release/throwaway_keys.sh" "$keys" >/dev/null
# A PKCS#12 file of a certificate made for TLS, not for code signing.
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/tls.key" -out "$work/tls.pem" -days 2 \
  -subj "/CN=quorvel.invalid" -addext "extendedKeyUsage=serverAuth" 2>/dev/null
openssl pkcs12 -export -inkey "$work/tls.key" -in "$work/tls.pem" -out "$keys/tls.p12" -passout pass:
echo "not the password" >"$keys/wrong.pass"
fingerprint=$(gpg --batch --quiet --show-keys --with-colons "$keys/openpgp-public.asc" |
  awk -F: '/^fpr:/ { print $10; exit }')

# The clone, and the stand-ins of the builds, which note a call in
# $work/built and fail.
# shellcheck source=tests/release/stand_in_clone.sh
. "$(dirname "$0")/stand_in_clone.sh"

# NAME | refused or built | what its output must say | release.sh's options
# (@K@ is the keys' folder, @FPR@ the passphrase key's fingerprint, which
# the case's GnuPG home holds).
cases=(
  "OpenPGP key file, wrong passphrase|refused|is not its passphrase|--openpgp-key @K@/openpgp-passphrase-secret.asc --openpgp-passphrase-file @K@/wrong.pass"
  "OpenPGP key file with a passphrase, none given|refused|asks for a passphrase|--openpgp-key @K@/openpgp-passphrase-secret.asc"
  "OpenPGP fingerprint in GNUPGHOME, wrong passphrase|refused|is not its passphrase|--openpgp-key @FPR@ --openpgp-passphrase-file @K@/wrong.pass"
  "OpenPGP fingerprint that the keyring lacks|refused|cannot sign|--openpgp-key 0123456789ABCDEF0123456789ABCDEF01234567"
  "PKCS#12, wrong password|refused|does not open with the password in|--authenticode-pkcs12 @K@/codesign.p12 --authenticode-password-file @K@/wrong.pass"
  "PKCS#12 with a password, none given|refused|does not open with an empty password|--authenticode-pkcs12 @K@/codesign.p12"
  "PKCS#12 of a certificate not for code signing|refused|is not for code signing|--authenticode-pkcs12 @K@/tls.p12"
  "both keys right, a wrong PKCS#12 password|refused|does not open|--openpgp-key @K@/openpgp-secret.asc --authenticode-pkcs12 @K@/codesign.p12 --authenticode-password-file @K@/wrong.pass"
  "OpenPGP key file, its passphrase|built|the key opens: OpenPGP|--openpgp-key @K@/openpgp-passphrase-secret.asc --openpgp-passphrase-file @K@/openpgp-passphrase.pass"
  "OpenPGP fingerprint in GNUPGHOME, its passphrase|built|the key opens: OpenPGP @FPR@|--openpgp-key @FPR@ --openpgp-passphrase-file @K@/openpgp-passphrase.pass"
  "both keys, their passphrase and password|built|the keys open: subject=CN=Quorvel test publisher, OpenPGP|--openpgp-key @FPR@ --openpgp-passphrase-file @K@/openpgp-passphrase.pass --authenticode-pkcs12 @K@/codesign.p12 --authenticode-password-file @K@/codesign.pass"
)
failures=0
for row in "${cases[@]}"; do
  IFS='|' read -r what expected said options <<<"$row"
  options=${options//@K@/$keys}
  options=${options//@FPR@/$fingerprint}
  said=${said//@FPR@/$fingerprint}
  gitc clean -q -f -d -x
  rm -f "$work/built"
  [ -z "$home" ] || gpgconf --homedir "$home" --kill all 2>/dev/null || true
  home=$(mktemp -d "$work/gnupg.XXXXXX")
  gpg --homedir "$home" --batch --quiet --import "$keys/openpgp-passphrase-secret.asc" 2>/dev/null
  status=0
  # shellcheck disable=SC2086 # the options are words, the keys' paths have no blanks
  (cd "$clone" && GNUPGHOME=$home PATH=$work/bin:$PATH timeout 120 ./release.sh $options) >"$work/out" 2>&1 || status=$?
  fault=""
  grep -qF -- "$said" "$work/out" || fault+=" it does not say \"$said\";"
  [ ! -e "$clone/dist" ] || fault+=" it wrote dist/;"
  if [ "$expected" = refused ]; then
    [ "$status" -eq 1 ] || fault+=" status $status, not 1;"
    grep -q "nothing built or written\|holds no\|is not for code signing" "$work/out" || fault+=" no word that nothing was built;"
    [ ! -e "$work/built" ] || fault+=" it built: $(head -n 1 "$work/built");"
    [ ! -e "$clone/build" ] || fault+=" it wrote build/;"
  else
    [ -e "$work/built" ] || fault+=" it did not go on to build (status $status);"
  fi
  if [ -n "$fault" ]; then
    echo "FAIL: $what:$fault"
    sed 's/^/  | /' "$work/out"
    failures=$((failures + 1))
  else
    echo "PASS: $what: $([ "$expected" = refused ] && echo "refused, nothing built or written" || echo "the keys open; it went on to build")"
  fi
done
if [ "$failures" -gt 0 ]; then
  echo "FAIL: $failures of ${#cases[@]} cases"
  exit 1
fi
echo "PASS: all ${#cases[@]} cases: release.sh tries its keys before it builds"
