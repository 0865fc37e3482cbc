#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Signs the source package's .dsc in place, as dpkg-source and dscverify
# expect it: an OpenPGP clear-signed message whose signed text is the
# unsigned .dsc, byte for byte (what debsign makes, without its need of a
# .changes).
# Usage: packaging/sign-dsc.sh --signer FPR DSC
#        packaging/sign-dsc.sh --signed-from SIGNED_DSC --keyring KEYRING DSC
# With --signer, GnuPG signs with the key FPR of the caller's keyring
# (GNUPGHOME; a passphrase through QUORVEL_GPG_PASSPHRASE_FILE, the file's
# first line). With --signed-from (a rebuild of a signed release), no key:
# SIGNED_DSC, the published one, must carry a good signature by a key of
# KEYRING (a binary keyring, gpg --export's) over exactly DSC's text, and
# then takes DSC's place.
# Exit status 0 when DSC is signed; 1 when gpg fails, the published
# signature is not good or signs another text; 2 on a wrong usage.
set -euo pipefail
me=sign-dsc.sh
usage() {
  echo "usage: packaging/sign-dsc.sh {--signer FPR | --signed-from SIGNED_DSC --keyring KEYRING} DSC" >&2
  exit 2
}
signer="" signed_from="" keyring=""
while [ $# -gt 1 ]; do
  case $1 in
    --signer) signer=$2; shift 2 ;;
    --signed-from) signed_from=$2; shift 2 ;;
    --keyring) keyring=$2; shift 2 ;;
    *) usage ;;
  esac
done
[ $# -eq 1 ] || usage
dsc=$1
[ -f "$dsc" ] || { echo "$me: no such file: $dsc" >&2; exit 2; }
if [ -n "$signer" ]; then [ -z "$signed_from" ] || usage; else [ -n "$signed_from" ] && [ -n "$keyring" ] || usage; fi
! head -n 1 "$dsc" | grep -q '^-----BEGIN PGP SIGNED MESSAGE-----' ||
  { echo "$me: $dsc is signed already" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ -n "$signer" ]; then
  passphrase=()
  [ -z "${QUORVEL_GPG_PASSPHRASE_FILE:-}" ] ||
    passphrase=(--pinentry-mode loopback --passphrase-file "$QUORVEL_GPG_PASSPHRASE_FILE")
  gpg --batch --quiet --no-tty "${passphrase[@]}" --local-user "$signer" --clearsign \
    --output "$work/signed.dsc" "$dsc" 2>"$work/gpg.log" ||
    { cat "$work/gpg.log" >&2; echo "$me: gpg could not sign $dsc with $signer" >&2; exit 1; }
else
  # gpgv writes out the text that the signature covers.
  gpgv --keyring "$(realpath -e -- "$keyring")" --output "$work/text" "$signed_from" 2>"$work/gpgv.log" ||
    { sed 's/^/  /' "$work/gpgv.log" >&2; echo "$me: $signed_from carries no good signature by a key of $keyring" >&2; exit 1; }
  cmp -s "$work/text" "$dsc" ||
    { echo "$me: $signed_from signs another text than the rebuilt $(basename "$dsc")" >&2; exit 1; }
  cp "$signed_from" "$work/signed.dsc"
fi
cat "$work/signed.dsc" >"$dsc"
