#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# A signed release, made from the builds there are (release.sh
# --from-builds, so after ./test.sh, ./windows.sh and ./web.sh), with
# throw-away keys made at each run (throwaway_keys.sh): the OpenPGP key
# protected by a passphrase, named by its fingerprint in the run's GNUPGHOME, the
# Authenticode signature with a URL and description of the test's own and a
# time-stamp by an RFC 3161 server of its own (tsa_server.py), the winget
# manifest and the apt source with addresses of their own (which the
# rebuild must take from the published folder); checked as a user and a
# publisher's reviewer would:
# - with tools other than those that signed: sqv and gpgv for SHA256SUMS.asc
#   (GnuPG signed it), osslsigncode verify against the test CA for the setup,
#   the uninstaller inside it (unpacked by 7-Zip) and quorvel.exe in the zip
#   and in the setup;
# - release/verify-release.sh on the whole folder, on the setup alone with the
#   signed list, on the web zip alone, and on folders with nothing of the
#   release (which must fail); then on hostile folders made from this one
#   (test_verify.py: unsigned lists, names outside the folder, links,
#   planted files, a zip bomb, escapes in names, a replay, Windows files
#   unsigned or of another signer);
# - the READMEs' claims against the folder (readme_claims.py);
# - the signatures' URL and description, as osslsigncode reads them, and the
#   winget manifest (make_manifest.py --check, against the setup);
# - planted faults, each of which must fail its check: a signature made
#   with another key, one byte of the setup changed after signing, a setup
#   whose uninstaller is unsigned, a rebuilt program one byte off before the
#   published signature is attached, SHA256SUMS-contents without the
#   installed program's line, a README naming a file the folder lacks, and
#   a release whose setup another publisher signed, which release.sh's own
#   check must refuse, leaving dist/ as it was, and a source package's file
#   one byte off, which dscverify must refuse before anything is assembled;
# - with --rebuild, then the release rebuilt from its source with the
#   published signatures attached (verify-release.sh --rebuild): every file
#   the same bytes.
# Each check prints PASS or FAIL with its name; the run ends with the count.
# Usage: tests/release/signed_release_test.sh [--rebuild]   (from the top of a clean checkout)
# Exit status 0 when every check passes, 1 otherwise.
set -euo pipefail
cd "$(dirname "$0")/../.."
rebuild=""
[ "${1:-}" != --rebuild ] || rebuild=1
here=tests/release
work=$(mktemp -d)
# The gpg-agents of the run's GnuPG homes end with it (the release key's
# holds its passphrase).
end_agents() {
  local home
  for home in "$work/gnupg" "$work/other-gnupg"; do
    [ ! -d "$home" ] || gpgconf --homedir "$home" --kill all 2>/dev/null || true
  done
}
tsa_pid=""
trap 'end_agents; [ -z "$tsa_pid" ] || kill "$tsa_pid" 2>/dev/null || true; rm -rf "$work"' EXIT
# GnuPG's home of this run alone: the user's keyring is never touched, and
# two gpg started at once (the key comparison below) cannot race to make
# ~/.gnupg on a machine where it does not exist yet.
export GNUPGHOME=$work/gnupg
mkdir -m 0700 "$GNUPGHOME"
keys=$work/keys
"$here/throwaway_keys.sh" "$keys" >/dev/null

version=$(release/changelog.sh Upstream)
setup=quorvel-$version-windows-x64-setup.exe
winzip=quorvel-$version-windows-x64.zip
start=$SECONDS
gpg --batch --quiet --import "$keys/openpgp-passphrase-secret.asc" 2>/dev/null
fingerprint=$(gpg --batch --quiet --with-colons --list-secret-keys | awk -F: '/^fpr:/ { print $10; exit }')
signature_url=https://signed.quorvel.invalid/test/
signature_description="Quorvel (prova di firma)"
winget_url=https://downloads.quorvel.invalid/test/
apt_url=https://apt.quorvel.invalid/test/
# An RFC 3161 time-stamp server of the run's own on loopback, which
# release.sh's --timestamp names (tsa_server.py ends by itself if the trap
# does not end it).
"$here/tsa_keys.sh" "$work/tsa" >/dev/null
/usr/bin/python3 "$here/tsa_server.py" "$work/tsa" good "$work/tsa.port" 2>"$work/tsa.log" &
tsa_pid=$!
for _ in $(seq 100); do [ -s "$work/tsa.port" ] || sleep 0.1; done
[ -s "$work/tsa.port" ] || { cat "$work/tsa.log"; echo "FAIL: the time-stamp server did not start"; exit 1; }
timestamp_url=http://127.0.0.1:$(cat "$work/tsa.port")/
./release.sh --from-builds --openpgp-key "$fingerprint" --openpgp-passphrase-file "$keys/openpgp-passphrase.pass" \
  --authenticode-pkcs12 "$keys/codesign.p12" --authenticode-password-file "$keys/codesign.pass" \
  --timestamp "$timestamp_url" \
  --authenticode-url "$signature_url" --authenticode-description "$signature_description" \
  --winget-url-base "$winget_url" --apt-url "$apt_url"
echo "== signed release made in $((SECONDS - start)) s"
release=dist/quorvel-$version

passed=0
failed=()
# expect pass|fail NAME COMMAND...: the check's outcome must be the one expected.
expect() {
  local want=$1 name=$2 status=0
  shift 2
  "$@" >"$work/out" 2>&1 || status=$?
  if { [ "$want" = pass ] && [ "$status" -eq 0 ]; } || { [ "$want" = fail ] && [ "$status" -ne 0 ]; }; then
    echo "PASS: $name"
    passed=$((passed + 1))
  else
    echo "FAIL: $name (it should $want; status $status):"
    sed 's/^/    /' "$work/out" | tail -n 25
    failed+=("$name")
  fi
}
# A folder with the named files of the release (and nothing else).
subset() {
  local folder=$work/$1 name
  shift
  rm -rf "$folder" && mkdir -p "$folder"
  for name in "$@"; do cp "$release/$name" "$folder/"; done
  echo "$folder"
}
# flip FILE: one byte in the middle of FILE changed (past any header).
flip() {
  python3 -c 'import sys; f = open(sys.argv[1], "r+b"); f.seek(0, 2); n = f.tell() // 2; f.seek(n); b = f.read(1); f.seek(n); f.write(bytes([b[0] ^ 1]))' "$1"
}
dearmored=$work/key.gpg
gpg --batch --quiet --dearmor <"$keys/openpgp-public.asc" >"$dearmored"
mkdir -p "$work/setup" "$work/zip"
7z x -y -bso0 -bsp0 -o"$work/setup" "$release/$setup" >/dev/null
(cd "$work/zip" && unzip -q "$OLDPWD/$release/$winzip")

expect pass "the release folder: bills of materials, licenze.html's archive digest, the notices' sources" env QUORVEL_RELEASE="$release" /usr/bin/python3 -m pytest --noconftest -q "$here/test_release_folder.py"
echo "== the signatures, by tools other than those that made them"
expect pass "sqv: SHA256SUMS.asc by the release key" sqv --keyring "$keys/openpgp-public.asc" "$release/SHA256SUMS.asc" "$release/SHA256SUMS"
expect pass "gpgv: SHA256SUMS.asc by the release key" gpgv --keyring "$dearmored" "$release/SHA256SUMS.asc" "$release/SHA256SUMS"
expect pass "the folder's key is the release key" cmp <(gpg --batch --quiet --show-keys --with-colons "$keys/openpgp-public.asc" | grep '^fpr') \
  <(gpg --batch --quiet --show-keys --with-colons "$release/quorvel-$version-signing-key.asc" | grep '^fpr')
expect pass "osslsigncode: the setup" osslsigncode verify -CAfile "$keys/ca.pem" -in "$release/$setup"
expect pass "osslsigncode: the uninstaller inside the setup" osslsigncode verify -CAfile "$keys/ca.pem" -in "$work/setup/uninstall.exe"
expect pass "osslsigncode: quorvel.exe inside the setup" osslsigncode verify -CAfile "$keys/ca.pem" -in "$work/setup/quorvel.exe"
expect pass "osslsigncode: quorvel.exe in the zip" osslsigncode verify -CAfile "$keys/ca.pem" -in "$work/zip/quorvel-$version-windows-x64/quorvel.exe"
expect fail "osslsigncode: the setup against another CA" osslsigncode verify -CAfile "$keys/other-ca.pem" -in "$release/$setup"
expect pass "the installed program's line in SHA256SUMS-contents" \
  grep -qx "$(sha256sum <"$work/setup/quorvel.exe" | cut -d ' ' -f 1)  quorvel-$version-windows-x64/quorvel.exe" "$release/SHA256SUMS-contents"
expect pass "sha256sum -c SHA256SUMS in the folder" sh -c "cd '$release' && sha256sum -c --quiet SHA256SUMS"
# carries FILE: its Authenticode signature names the publisher's URL and
# description, as osslsigncode reads them.
carries() {
  osslsigncode verify -CAfile "$keys/ca.pem" -in "$1" >"$work/ossl" 2>&1 || { cat "$work/ossl"; return 1; }
  grep -qxF "	URL description: $signature_url" "$work/ossl" &&
    grep -qxF "	Text description: $signature_description" "$work/ossl" || { grep -i description "$work/ossl"; return 1; }
}
expect pass "the setup's signature: the publisher's URL and description" carries "$release/$setup"
expect pass "the uninstaller's signature: the publisher's URL and description" carries "$work/setup/uninstall.exe"
expect pass "quorvel.exe's signature (zip): the publisher's URL and description" carries "$work/zip/quorvel-$version-windows-x64/quorvel.exe"
# stamped FILE: its Authenticode signature carries the time-stamp server's
# counter-signature, verified against the server's own CA.
stamped() {
  osslsigncode verify -CAfile "$keys/ca.pem" -TSA-CAfile "$work/tsa/tsa-ca.pem" -in "$1" >"$work/ossl" 2>&1 ||
    { cat "$work/ossl"; return 1; }
  grep -qx 'Timestamp Server Signature verification: ok' "$work/ossl" || { grep -i timestamp "$work/ossl"; return 1; }
}
expect pass "the setup's signature: time-stamped (--timestamp)" stamped "$release/$setup"
expect pass "the uninstaller's signature: time-stamped" stamped "$work/setup/uninstall.exe"
expect pass "quorvel.exe's signature (setup): time-stamped" stamped "$work/setup/quorvel.exe"
expect pass "quorvel.exe's signature (zip): time-stamped" stamped "$work/zip/quorvel-$version-windows-x64/quorvel.exe"
expect pass "the winget manifest, by winget's schemas, of this setup" \
  /usr/bin/python3 packaging/winget/make_manifest.py --check --setup "$release/$setup" "$release/winget"
expect pass "the apt source's URL is the publisher's" grep -qxF "URIs: $apt_url" "$release/quorvel.sources"
expect pass "the winget manifest's URL is the publisher's" \
  grep -qxF "  InstallerUrl: $winget_url$setup" "$release/winget/Quorvel.Quorvel.installer.yaml"

verify=(release/verify-release.sh --key "$keys/openpgp-public.asc" --signer "$keys/codesign.pem" --ca "$keys/ca.pem")
echo "== release/verify-release.sh"
expect pass "verify: the whole folder" "${verify[@]}" "$release"
expect pass "verify: the setup alone with the signed list" "${verify[@]}" "$(subset setup-alone "$setup" SHA256SUMS SHA256SUMS.asc)"
expect pass "verify: the web zip alone with the signed list" "${verify[@]}" "$(subset web-alone "quorvel-$version-web.zip" SHA256SUMS SHA256SUMS.asc)"
unpacked=$(subset unpacked SHA256SUMS SHA256SUMS.asc SHA256SUMS-contents)
(cd "$unpacked" && unzip -q "$OLDPWD/$release/quorvel-$version-web.zip")
expect pass "verify: the web page's files, unpacked" "${verify[@]}" "$unpacked"
expect fail "verify: a folder with the lists alone" "${verify[@]}" "$(subset lists-alone SHA256SUMS SHA256SUMS.asc)"
mkdir -p "$work/empty"
expect fail "verify: a folder with nothing of the release" "${verify[@]}" "$work/empty"

expect pass "verify: hostile folders (tests/release/test_verify.py)" \
  env QUORVEL_RELEASE="$release" QUORVEL_KEYS="$keys" QUORVEL_WINDOWS_BUILD="build/$([ -n "${CI:-}" ] && echo windows-ci || echo windows)" \
  /usr/bin/python3 -m pytest -c tests/pytest.ini --noconftest --basetemp "$work/pytest" "$here/test_verify.py"

echo "== what the READMEs say, against the folder"
expect pass "the READMEs' claims" "$here/readme_claims.py" "$release" README.md docs/windows.md docs/web.md

echo "== planted faults"
other=$(subset other-key "$setup" SHA256SUMS)
gpg_home=$work/other-gnupg
mkdir -m 0700 "$gpg_home"
gpg --homedir "$gpg_home" --batch --quiet --import "$keys/other-openpgp-secret.asc" 2>/dev/null
gpg --homedir "$gpg_home" --batch --quiet --armor --detach-sign -o "$other/SHA256SUMS.asc" "$other/SHA256SUMS"
expect fail "planted: SHA256SUMS.asc made with another key" "${verify[@]}" "$other"

byte=$(subset one-byte "$setup" SHA256SUMS SHA256SUMS.asc)
flip "$byte/$setup"
expect fail "planted: one byte of the setup changed after signing (verify)" "${verify[@]}" "$byte"
expect fail "planted: one byte of the setup changed after signing (osslsigncode)" osslsigncode verify -CAfile "$keys/ca.pem" -in "$byte/$setup"

# The unsigned build's setup, signed alone: its uninstaller is not.
partly=$work/partly
mkdir -p "$partly"
windows_build=build/$([ -n "${CI:-}" ] && echo windows-ci || echo windows)
osslsigncode sign -pkcs12 "$keys/codesign.p12" -readpass "$keys/codesign.pass" -h sha256 \
  -in "$windows_build/$setup" -out "$partly/$setup" >/dev/null
(cd "$partly" && sha256sum "$setup" >SHA256SUMS)
expect fail "planted: the setup signed, its uninstaller not" release/verify-release.sh --signer "$keys/codesign.pem" --ca "$keys/ca.pem" "$partly"

# The published program's signature on a rebuilt program one byte off.
mkdir -p "$work/sigs"
osslsigncode extract-signature -in "$work/zip/quorvel-$version-windows-x64/quorvel.exe" -out "$work/sigs/program.sig" >/dev/null
off=$work/off-by-one.exe
cp "$windows_build/quorvel-$version-windows-x64/quorvel.exe" "$off"
expect pass "the published signature fits the unsigned build's program" \
  env QUORVEL_AUTHENTICODE_SIGNATURES="$work/sigs" QUORVEL_AUTHENTICODE_CA="$keys/ca.pem" \
  release/signing.py program "$off"
cp "$windows_build/quorvel-$version-windows-x64/quorvel.exe" "$off"
flip "$off"
expect fail "planted: a rebuilt program one byte off takes the published signature" \
  env QUORVEL_AUTHENTICODE_SIGNATURES="$work/sigs" QUORVEL_AUTHENTICODE_CA="$keys/ca.pem" \
  release/signing.py program "$off"

no_line=$work/no-line/quorvel-$version
mkdir -p "$(dirname "$no_line")" && cp -r "$release" "$no_line"
sed -i "\|  quorvel-$version-windows-x64/quorvel.exe\$|d" "$no_line/SHA256SUMS-contents"
expect fail "planted: SHA256SUMS-contents without the installed program's line" \
  "$here/readme_claims.py" "$no_line" README.md docs/windows.md
sed '/^### Checking a download$/a The folder also holds `quorvel-<version>-missing.txt`.' README.md >"$work/README.md"
expect pass "the planted README differs" sh -c "! cmp -s README.md '$work/README.md'"
expect fail "planted: a README naming a file the folder lacks" "$here/readme_claims.py" "$release" "$work/README.md"

# A release whose own check fails: its parts (--parts-from) with a setup
# that another publisher signed, the publisher's certificate pinned.
# release.sh must fail, and dist/ must be as it was: the signed release
# above, whole, and nothing half-checked beside it.
parts=$work/parts
cp -r "$release" "$parts"
osslsigncode sign -pkcs12 "$keys/other-codesign.p12" -readpass "$keys/other-codesign.pass" -h sha256 \
  -in "$windows_build/$setup" -out "$parts/$setup.signed" >/dev/null
mv "$parts/$setup.signed" "$parts/$setup"
# dist/'s files and folders, their sizes and times (dist/ itself aside, in
# which the partial folder was made and removed).
dist_state() { find dist -mindepth 1 -printf '%p %s %T@\n' | LC_ALL=C sort; }
dist_state >"$work/dist-before"
refused_own_check() {
  local status=0
  ./release.sh --parts-from "$parts" --authenticode-pkcs12 "$keys/codesign.p12" \
    --authenticode-password-file "$keys/codesign.pass" >"$work/own-check.log" 2>&1 || status=$?
  cat "$work/own-check.log"
  echo "release.sh: status $status"
  [ "$status" -eq 1 ] || return 1
  grep -q "the release fails its own check" "$work/own-check.log" || { echo "not the check's failure"; return 1; }
  dist_state | diff "$work/dist-before" - || { echo "dist/ changed"; return 1; }
}
expect pass "planted: a setup of another publisher: release.sh's own check fails it, dist/ as it was" refused_own_check

# A source package whose file is not the one its .dsc names: dscverify
# stops release.sh before anything is assembled, dist/ as it was.
torn=$work/torn
cp -r "$release" "$torn"
dsc=$(cd "$torn" && ls quorvel_*.dsc)
listed=$(awk '/^Files:/ { on = 1; next } on && /^ / { print $3; exit } { on = 0 }' "$torn/$dsc")
refused_torn_dsc() {
  local status=0
  [ -f "$torn/$listed" ] || { echo "$dsc lists no file that the folder holds ($listed)"; return 1; }
  flip "$torn/$listed"
  ./release.sh --parts-from "$torn" >"$work/torn.log" 2>&1 || status=$?
  cat "$work/torn.log"
  echo "release.sh: status $status"
  [ "$status" -eq 1 ] || return 1
  grep -q "$dsc does not hold the files beside it (dscverify" "$work/torn.log" || { echo "not dscverify's refusal"; return 1; }
  dist_state | diff "$work/dist-before" - || { echo "dist/ changed"; return 1; }
}
expect pass "planted: a source package's file one byte off: dscverify refuses it, dist/ as it was" refused_torn_dsc

if [ -n "$rebuild" ]; then
  echo "== the release rebuilt from its source, the published signatures attached"
  start=$SECONDS
  expect pass "verify --rebuild: the rebuilt release is the signed one, byte for byte" \
    "${verify[@]}" --rebuild "$release"
  tail -n 3 "$work/out" | sed 's/^/    /'
  echo "== rebuilt and compared in $((SECONDS - start)) s"
fi

echo
if [ ${#failed[@]} -gt 0 ]; then
  echo "FAIL: ${#failed[@]} of $((passed + ${#failed[@]})) checks: ${failed[*]}"
  exit 1
fi
echo "PASS: all $passed checks"
