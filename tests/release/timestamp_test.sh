#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# The Authenticode signature's RFC 3161 time-stamp (release/signing.py with
# QUORVEL_AUTHENTICODE_TIMESTAMP=URL), through time-stamp servers that the
# test starts on loopback (tsa_server.py), with throw-away keys: the
# publisher's (throwaway_keys.sh) and a time-stamp authority's (tsa_keys.sh:
# its certificate's extendedKeyUsage critical timeStamping, under a CA of
# its own).
#   - through a server that answers with `openssl ts -reply`, the signed
#     copy of EXE carries the counter-signature: osslsigncode verify, given
#     the authority's CA, checks it and shows its time, which lies between
#     the signing's start and end, and the issuer is the authority's CA;
#   - without the variable, the signature has no counter-signature (the
#     check above sees its absence);
#   - through a server that answers garbage, signing fails, and the file is
#     left as it was, with no draft beside it.
# Usage: timestamp_test.sh SIGNING_PY EXE   (EXE: a Windows program,
# copied; it is not changed)
# Exit status 0 when every case passes, 1 when one fails, 77 (skip) when
# osslsigncode or openssl is missing.
set -euo pipefail
authenticode=$(realpath -e -- "$1")
exe=$(realpath -e -- "$2")
here=$(cd "$(dirname "$0")" && pwd)
for tool in osslsigncode openssl; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing (tools/setup.sh --windows)"; exit 77; }
done
work=$(mktemp -d)
servers=() pid=""
# The servers are this shell's children: each ended by its id, then waited for.
trap 'for pid in "${servers[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done; rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }
DEADLINE=60  # seconds for one signing, and for a server to listen

"$here/throwaway_keys.sh" "$work/keys" >/dev/null
tsa=$work/tsa
"$here/tsa_keys.sh" "$tsa"

# serve MODE VARIABLE: starts a server answering MODE, and sets VARIABLE to
# its URL (not in a subshell: the server is this shell's child, ended at exit).
serve() {
  local port_file=$work/$1.port waited=0
  python3 "$here/tsa_server.py" "$tsa" "$1" "$port_file" </dev/null >/dev/null 2>>"$work/$1.log" &
  servers+=($!)
  until [ -s "$port_file" ]; do
    [ "$waited" -lt $((DEADLINE * 10)) ] || { echo "FAIL: the $1 time-stamp server did not listen in $DEADLINE s" >&2; cat "$work/$1.log" >&2; exit 1; }
    sleep 0.1
    waited=$((waited + 1))
  done
  printf -v "$2" 'http://127.0.0.1:%s/' "$(cat "$port_file")"
}
# sign FILE [URL]: signing.py program FILE, time-stamped by URL if given.
sign() {
  env QUORVEL_AUTHENTICODE_PKCS12="$work/keys/codesign.p12" QUORVEL_AUTHENTICODE_PASSWORD_FILE="$work/keys/codesign.pass" \
    ${2:+QUORVEL_AUTHENTICODE_TIMESTAMP="$2"} timeout "$DEADLINE" "$authenticode" program "$1"
}
# verify FILE: osslsigncode verify against the test CAs, its report in $work/verify.log.
verify() {
  timeout "$DEADLINE" osslsigncode verify -CAfile "$work/keys/ca.pem" -TSA-CAfile "$tsa/tsa-ca.pem" -in "$1" >"$work/verify.log" 2>&1
}
# stamp_time: the counter-signature's time in verify.log, in seconds since the epoch; nothing without one.
stamp_time() {
  local shown
  shown=$(sed -n 's/^[[:space:]]*Timestamp time: //p' "$work/verify.log" | head -n 1)
  [ -z "$shown" ] || date -u -d "$shown" +%s
}
good="" garbage=""
serve good good
serve garbage garbage

copy=$work/stamped.exe
cp "$exe" "$copy"
start=$(date -u +%s)
if ! sign "$copy" "$good" 2>"$work/sign.log"; then
  fail "through a time-stamp server: signing failed:"; sed 's/^/  | /' "$work/sign.log"
elif ! verify "$copy"; then
  fail "through a time-stamp server: osslsigncode verify fails:"; tail -n 20 "$work/verify.log" | sed 's/^/  | /'
else
  end=$(date -u +%s)
  stamped=$(stamp_time)
  if [ -z "$stamped" ]; then
    fail "through a time-stamp server: the signature carries no counter-signature (no \"Timestamp time\" in osslsigncode verify)"
  elif ! grep -q '^Timestamp Server Signature verification: ok' "$work/verify.log"; then
    fail "through a time-stamp server: the counter-signature does not verify against the authority's CA:"
    grep -i timestamp "$work/verify.log" | sed 's/^/  | /'
  elif [ "$stamped" -lt "$start" ] || [ "$stamped" -gt "$end" ]; then
    fail "through a time-stamp server: the counter-signature's time $(date -u -d "@$stamped") is not the signing's ($(date -u -d "@$start") to $(date -u -d "@$end"))"
  elif ! sed -n '/^Countersignatures:/,/^$/p' "$work/verify.log" | grep -q 'Issuer: /CN=Quorvel test TSA CA$'; then
    fail "through a time-stamp server: the counter-signature is not the test authority's:"
    sed -n '/^Countersignatures:/,/^$/p' "$work/verify.log" | sed 's/^/  | /'
  else
    echo "PASS: through a time-stamp server: counter-signed at $(date -u -d "@$stamped" '+%F %T') UTC by the test authority, verified"
  fi
fi

cp "$exe" "$copy"
if ! sign "$copy" 2>"$work/sign.log"; then
  fail "without a time-stamp server: signing failed:"; sed 's/^/  | /' "$work/sign.log"
elif ! verify "$copy"; then
  fail "without a time-stamp server: osslsigncode verify fails:"; tail -n 20 "$work/verify.log" | sed 's/^/  | /'
elif [ -n "$(stamp_time)" ]; then
  fail "without a time-stamp server: the signature carries a counter-signature"
else
  echo "PASS: without a time-stamp server: signed, with no counter-signature"
fi

cp "$exe" "$copy"
if sign "$copy" "$garbage" 2>"$work/sign.log"; then
  fail "a time-stamp server that answers garbage: signing succeeded"
elif ! cmp -s "$exe" "$copy" || [ -e "$copy.signing" ]; then
  fail "a time-stamp server that answers garbage: the file was changed, or its draft left"
elif ! grep -q . "$work/sign.log"; then
  fail "a time-stamp server that answers garbage: signing failed without a message"
else
  echo "PASS: a time-stamp server that answers garbage: signing fails, the file left as it was ($(tail -n 1 "$work/sign.log"))"
fi
[ "$failed" -eq 0 ] && echo "PASS: signing.py's time-stamps: counter-signed through the server, none without it, none taken from garbage"
exit "$failed"
