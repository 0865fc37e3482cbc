#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# lintian, Debian's package checker, accepts the package: no error and no
# warning, except those that debian/quorvel.lintian-overrides accepts by
# name, each with its reason, and those of tags that only some lintian
# releases know (an override naming a tag that this lintian does not know is
# an error of its own), accepted by name in tests/install/accepted-findings.
# The debug-symbols package that debhelper makes
# beside it is left out: it carries no overrides of its own, and lintian
# would repeat there the package's accepted finding on the maintainer field.
# Usage: lintian.sh DEB_DIR
set -euo pipefail
debs=(${1:?usage: lintian.sh DEB_DIR}/quorvel_*.deb)
[ -e "${debs[0]}" ] || { echo "FAIL: no quorvel_*.deb in $1"; exit 1; }
accepted=$(dirname "$0")/../install/accepted-findings
suppressed=()
for tag in $(sed -n 's/^lintian \([a-z0-9-]*\) .*/\1/p' "$accepted"); do
  if lintian-explain-tags "$tag" >/dev/null 2>&1; then
    echo "accepted: lintian $tag"
    suppressed+=(--suppress-tags "$tag")
  fi
done
status=0
out=$(lintian --fail-on error,warning "${suppressed[@]}" "${debs[@]}" 2>&1) || status=$?
grep -v 'running with root privileges' <<<"$out" || true
[ "$status" -eq 0 ] || { echo "FAIL: lintian's findings above (status $status)"; exit 1; }
echo "PASS: lintian accepts ${debs[*]##*/}"
