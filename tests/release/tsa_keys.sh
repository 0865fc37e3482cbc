#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Makes a throw-away RFC 3161 time-stamp authority in DIR, for
# tsa_server.py; it lives as long as DIR:
#   tsa-ca.pem            a CA of its own (its key is not kept);
#   tsa.pem, tsa.key      the authority's certificate, issued by it, with
#                         extendedKeyUsage critical timeStamping, and its key;
#   tsa.cnf, serial       openssl ts's configuration and serial number.
# Usage: tsa_keys.sh DIR
# Exit status 0 when it is made, 1 when openssl fails.
set -euo pipefail
dir=${1:?usage: tsa_keys.sh DIR}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
cd "$dir"
umask 077
openssl req -x509 -newkey rsa:2048 -nodes -keyout tsa-ca.key -out tsa-ca.pem -days 2 \
  -subj "/CN=Quorvel test TSA CA" -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout tsa.key -out tsa.csr -subj "/CN=Quorvel test TSA" 2>/dev/null
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=critical,timeStamping\n' >ext.cnf
openssl x509 -req -in tsa.csr -CA tsa-ca.pem -CAkey tsa-ca.key -CAcreateserial -out tsa.pem -days 2 \
  -extfile ext.cnf 2>/dev/null
rm -f tsa-ca.key tsa.csr ext.cnf tsa-ca.srl
echo 01 >serial
cat >tsa.cnf <<EOF2
[ tsa ]
default_tsa = quorvel_test
[ quorvel_test ]
serial = $dir/serial
crypto_device = builtin
signer_digest = sha256
default_policy = 1.3.6.1.4.1.4146.2.3
digests = sha1, sha256, sha384, sha512
accuracy = secs:1
ordering = yes
tsa_name = yes
ess_cert_id_chain = no
ess_cert_id_alg = sha256
EOF2
