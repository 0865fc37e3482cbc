#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Gives one Windows file of a download its Authenticode signature, in place,
# with Debian's osslsigncode. STAGE names which file it is: program
# (quorvel.exe, before it goes into the zip and the setup), uninstaller
# (uninstall.exe, inside the setup: makensis's !uninstfinalize calls this)
# or setup (the installer itself: makensis's !finalize).
# What it does is read from the environment, which the publisher sets:
#   QUORVEL_AUTHENTICODE_SIGNATURES=DIR   attach the signature DIR/STAGE.sig,
#       taken out of a published file (osslsigncode extract-signature): a
#       rebuild of a signed release, which must then be the published file
#       byte for byte (with no DIR/STAGE.sig, the file is left unsigned: a
#       part of the release that is not rebuilt). osslsigncode checks the signature against the file as
#       it attaches it, so a rebuilt file that differs fails here;
#   QUORVEL_AUTHENTICODE_PKCS12=FILE      else sign with the key and
#       certificate chain of this PKCS#12 file, whose password (if any) is
#       the first line of QUORVEL_AUTHENTICODE_PASSWORD_FILE; with
#       QUORVEL_AUTHENTICODE_TIMESTAMP=URL, an RFC 3161 time-stamp server's
#       counter-signature is added, so that the signature outlives the
#       certificate;
#   QUORVEL_AUTHENTICODE_CA=FILE          the certificates (PEM) that the
#       attached signatures are checked against: by default the system's;
#   QUORVEL_AUTHENTICODE_URL=URL          with a key: the signature's link,
#       which Windows shows with it (osslsigncode -i; default
#       https://quorvel.org/);
#   QUORVEL_AUTHENTICODE_DESCRIPTION=TEXT with a key: the program's name in
#       the signature (osslsigncode -n; default Quorvel).
# The key never goes on a command line: osslsigncode reads its password
# from the file.
# Usage: authenticode.sh program|uninstaller|setup FILE
# Exit status 0 when FILE is signed, 1 when signing fails (osslsigncode's
# message is printed) or neither variable is set, 2 on a wrong usage.
set -euo pipefail
stage=${1:-}
file=${2:-}
case $stage in program | uninstaller | setup) ;; *)
  echo "usage: authenticode.sh program|uninstaller|setup FILE" >&2; exit 2 ;;
esac
[ -f "$file" ] || { echo "authenticode.sh: no file $file" >&2; exit 2; }
command -v osslsigncode >/dev/null || { echo "authenticode.sh: osslsigncode is missing (tools/setup.sh --windows)" >&2; exit 1; }

out=$file.signing
trap 'rm -f "$out"' EXIT
log=$(mktemp)
trap 'rm -f "$out" "$log"' EXIT
if [ -n "${QUORVEL_AUTHENTICODE_SIGNATURES:-}" ]; then
  signature=$QUORVEL_AUTHENTICODE_SIGNATURES/$stage.sig
  # A rebuild of part of a release: the files it lacks stay unsigned (and
  # are compared with nothing).
  if ! [ -f "$signature" ]; then
    echo "authenticode.sh: no published signature of the $stage: $file is left unsigned" >&2
    exit 0
  fi
  if ! osslsigncode attach-signature -sigin "$signature" -CAfile "${QUORVEL_AUTHENTICODE_CA:-/etc/ssl/certs/ca-certificates.crt}" \
       -in "$file" -out "$out" >"$log" 2>&1; then
    grep -v '^\s*$' "$log" | tail -n 8 >&2
    echo "authenticode.sh: the $stage's published signature does not fit the rebuilt $file: its bytes differ from the published one's (or its certificate is not trusted by ${QUORVEL_AUTHENTICODE_CA:-/etc/ssl/certs/ca-certificates.crt})" >&2
    exit 1
  fi
elif [ -n "${QUORVEL_AUTHENTICODE_PKCS12:-}" ]; then
  [ -r "$QUORVEL_AUTHENTICODE_PKCS12" ] || { echo "authenticode.sh: cannot read $QUORVEL_AUTHENTICODE_PKCS12" >&2; exit 1; }
  password=(-pass "")
  if [ -n "${QUORVEL_AUTHENTICODE_PASSWORD_FILE:-}" ]; then
    password=(-readpass "$QUORVEL_AUTHENTICODE_PASSWORD_FILE")
  fi
  timestamp=()
  [ -z "${QUORVEL_AUTHENTICODE_TIMESTAMP:-}" ] || timestamp=(-ts "$QUORVEL_AUTHENTICODE_TIMESTAMP")
  if ! osslsigncode sign -pkcs12 "$QUORVEL_AUTHENTICODE_PKCS12" "${password[@]}" "${timestamp[@]}" \
       -h sha256 -n "${QUORVEL_AUTHENTICODE_DESCRIPTION:-Quorvel}" -i "${QUORVEL_AUTHENTICODE_URL:-https://quorvel.org/}" \
       -in "$file" -out "$out" >"$log" 2>&1; then
    grep -v '^\s*$' "$log" | tail -n 8 >&2
    echo "authenticode.sh: signing the $stage ($file) failed" >&2
    exit 1
  fi
else
  echo "authenticode.sh: no key: set QUORVEL_AUTHENTICODE_PKCS12 (or QUORVEL_AUTHENTICODE_SIGNATURES)" >&2
  exit 1
fi
mv "$out" "$file"
