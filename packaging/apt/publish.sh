#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# The release's apt step (release.sh calls it on its folder OUT): signs the
# source package's DSC in place (packaging/sign-dsc.sh) and makes the signed
# apt repository OUT/apt/ with OUT/quorvel-archive-keyring.pgp and
# OUT/quorvel.sources (packaging/apt/make-repo.sh), from the release's DEB
# and, with --apt-from, every version of the previous release's apt/.
# The key, as release.sh takes it: --openpgp-key KEY, a file of the secret
# key (imported into a keyring of this run alone) or the fingerprint of a key
# in the caller's keyring (GNUPGHOME), with --openpgp-passphrase-file FILE.
# A rebuild (--signatures-from DIR, the published release) takes no key:
# DIR's signed .dsc, InRelease and Release.gpg are taken once they are good
# signatures by DIR's keyring of exactly the rebuilt files, and DIR's apt/
# is the previous repository.
# Usage: packaging/apt/publish.sh --out OUT --epoch SECONDS [--url URL]
#          {--openpgp-key KEY [--openpgp-passphrase-file FILE] [--apt-from APT_DIR]
#           | --signatures-from DIR} DEB DSC
# Exit status 0 when both are made; 1 when a key, a signature or a check
# fails; 2 on a wrong usage.
set -euo pipefail
me=publish.sh
here=$(cd "$(dirname "$0")" && pwd)
usage() {
  echo "usage: packaging/apt/publish.sh --out OUT --epoch SECONDS [--url URL]" >&2
  echo "         {--openpgp-key KEY [--openpgp-passphrase-file FILE] [--apt-from APT_DIR] | --signatures-from DIR} DEB DSC" >&2
  exit 2
}
fail() { echo "$me: $*" >&2; exit 1; }
repo_args=() key="" passphrase_file="" apt_from="" signatures_from=""
while [ $# -gt 2 ]; do
  case $1 in
    --out|--epoch|--url) repo_args+=("$1" "$2"); shift 2 ;;
    --openpgp-key) key=$2; shift 2 ;;
    --openpgp-passphrase-file) passphrase_file=$(realpath -e -- "$2") || usage; shift 2 ;;
    --apt-from) apt_from=$(realpath -e -- "$2") || usage; shift 2 ;;
    --signatures-from) signatures_from=$(realpath -e -- "$2") || usage; shift 2 ;;
    *) usage ;;
  esac
done
[ $# -eq 2 ] || usage
deb=$1 dsc=$2
if [ -n "$key" ]; then [ -z "$signatures_from" ] || usage; else [ -n "$signatures_from" ] || usage; fi
work=$(mktemp -d)
trap 'gpgconf --homedir "$work/gnupg" --kill all 2>/dev/null || true; rm -rf "$work"' EXIT

if [ -n "$key" ]; then
  if [ -f "$key" ]; then
    export GNUPGHOME=$work/gnupg
    mkdir -m 0700 "$GNUPGHOME"
    passphrase=()
    [ -z "$passphrase_file" ] || passphrase=(--pinentry-mode loopback --passphrase-file "$passphrase_file")
    gpg --batch --quiet --no-tty "${passphrase[@]}" --import "$key" 2>"$work/gpg.log" ||
      { cat "$work/gpg.log" >&2; fail "gpg cannot import the key $key"; }
    signer=$(gpg --batch --with-colons --list-secret-keys | awk -F: '/^fpr:/ { print $10; exit }')
    [ -n "$signer" ] || fail "$key holds no secret key"
  else
    signer=$key
  fi
  [ -z "$passphrase_file" ] || export QUORVEL_GPG_PASSPHRASE_FILE=$passphrase_file
  # The repository first: a previous one that does not check stops the run
  # before anything is signed.
  previous=()
  [ -z "$apt_from" ] || previous=(--from "$apt_from")
  "$here/make-repo.sh" "${repo_args[@]}" "${previous[@]}" --signer "$signer" "$deb"
  "$here/../sign-dsc.sh" --signer "$signer" "$dsc"
  echo "$me: $(basename "$dsc") and the apt repository signed with the OpenPGP key $signer"
else
  [ -d "$signatures_from/apt" ] || fail "$signatures_from holds no apt/"
  "$here/../sign-dsc.sh" --signed-from "$signatures_from/$(basename "$dsc")" \
    --keyring "$signatures_from/quorvel-archive-keyring.pgp" "$dsc"
  "$here/make-repo.sh" "${repo_args[@]}" --from "$signatures_from/apt" --signatures-from "$signatures_from" "$deb"
  echo "$me: the signatures of $(basename "$dsc") and of the apt repository taken from $signatures_from, checked against the rebuilt files"
fi
