#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Makes throw-away signing keys in DIR, as a publisher's would be, for the
# tests of a signed release; they live as long as DIR:
#   openpgp-secret.asc, openpgp-public.asc   an OpenPGP key (ed25519, no
#                                            passphrase), made with GnuPG in
#                                            a keyring of its own;
#   ca.pem                                   a code-signing CA of its own
#   codesign.p12, codesign.pass              and a code-signing certificate
#                                            it issued, with its key, in a
#                                            PKCS#12 file and its password;
#   other-openpgp-secret.asc, other-ca.pem,  a second, unrelated key of each
#   other-codesign.p12                       kind, for the planted faults;
#   second-codesign.p12, second-codesign.pem a second code-signing certificate
#   (and .pass)                              issued by ca.pem, of another
#                                            publisher under the same CA.
# Usage: throwaway_keys.sh DIR
# Exit status 0 when the keys are made, 1 when a tool fails.
set -euo pipefail
dir=${1:?usage: throwaway_keys.sh DIR}
mkdir -p "$dir"
cd "$dir"
umask 077

openpgp() {  # PREFIX NAME
  local home
  home=$(mktemp -d)
  gpg --homedir "$home" --batch --quiet --passphrase '' --quick-generate-key "$2" ed25519 sign 2d 2>/dev/null
  gpg --homedir "$home" --batch --quiet --armor --export-secret-keys >"$1secret.asc"
  gpg --homedir "$home" --batch --quiet --armor --export >"$1public.asc"
  gpgconf --homedir "$home" --kill all 2>/dev/null || true
  rm -rf "$home"
}
codesign() {  # PREFIX NAME [SECOND]: SECOND, a second certificate of the CA, with that prefix
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$1ca.key" -out "$1ca.pem" -days 2 \
    -subj "/CN=$2 test CA" -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign" 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -keyout "$1codesign.key" -out "$1codesign.csr" \
    -subj "/CN=$2 test publisher" 2>/dev/null
  printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >"$1ext.cnf"
  openssl x509 -req -in "$1codesign.csr" -CA "$1ca.pem" -CAkey "$1ca.key" -CAcreateserial \
    -out "$1codesign.pem" -days 2 -extfile "$1ext.cnf" 2>/dev/null
  head -c 18 /dev/urandom | base64 >"$1codesign.pass"
  openssl pkcs12 -export -inkey "$1codesign.key" -in "$1codesign.pem" -certfile "$1ca.pem" \
    -out "$1codesign.p12" -passout "file:$1codesign.pass"
  if [ -n "${3:-}" ]; then
    openssl req -newkey rsa:2048 -nodes -keyout "$3codesign.key" -out "$3codesign.csr" \
      -subj "/CN=$2 second test publisher" 2>/dev/null
    openssl x509 -req -in "$3codesign.csr" -CA "$1ca.pem" -CAkey "$1ca.key" -CAcreateserial \
      -out "$3codesign.pem" -days 2 -extfile "$1ext.cnf" 2>/dev/null
    head -c 18 /dev/urandom | base64 >"$3codesign.pass"
    openssl pkcs12 -export -inkey "$3codesign.key" -in "$3codesign.pem" -certfile "$1ca.pem" \
      -out "$3codesign.p12" -passout "file:$3codesign.pass"
    rm -f "$3codesign.key" "$3codesign.csr"
  fi
  rm -f "$1ca.key" "$1codesign.key" "$1codesign.csr" "$1ext.cnf" "$1ca.srl"
}
openpgp openpgp- "Quorvel test release <release@quorvel.invalid>"
openpgp other-openpgp- "Someone else <other@quorvel.invalid>"
codesign "" Quorvel second-
codesign other- Other
# openpgp-passphrase-secret.asc, openpgp-passphrase.pass: the same OpenPGP
# key as openpgp-secret.asc (openpgp-public.asc is its certificate), its
# secret part protected by the passphrase in the .pass file (its one line),
# as most publishers' keys are.
home=$(mktemp -d)
head -c 18 /dev/urandom | base64 >openpgp-passphrase.pass
gpg --homedir "$home" --batch --quiet --import openpgp-secret.asc 2>/dev/null
fingerprint=$(gpg --homedir "$home" --batch --with-colons --list-secret-keys | awk -F: '/^fpr:/ { print $10; exit }')
gpg --homedir "$home" --batch --quiet --pinentry-mode loopback --passphrase-file openpgp-passphrase.pass \
  --passwd "$fingerprint" 2>/dev/null
gpg --homedir "$home" --batch --quiet --pinentry-mode loopback --passphrase-file openpgp-passphrase.pass \
  --armor --export-secret-keys >openpgp-passphrase-secret.asc
gpgconf --homedir "$home" --kill all 2>/dev/null || true
rm -rf "$home"
ls
