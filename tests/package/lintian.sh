#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# lintian, Debian's package checker, accepts the upload that
# packaging/build-deb.sh makes, as an upload to an archive is checked: the
# .changes, and through it every file it lists (the source package, whose
# .dsc lintian unpacks to check debian/ and the tree, the package and its
# debug symbols package, dpkg's .buildinfo) and the .changes itself (its
# Maintainer and Changed-By); the package names Static-Built-Using, its debug
# symbols package does not. No error and no warning, except those that the
# package's overrides accept by name, each with its reason
# (debian/quorvel.lintian-overrides for the .deb,
# debian/source/lintian-overrides for the source), and those of tags that
# only some lintian releases know (an override naming a tag that this
# lintian does not know is an error of its own), accepted by name in
# tests/install/accepted-findings.
# Usage: lintian.sh DEB_DIR
# DEB_DIR holds one quorvel_*.changes with the files it lists, as
# reproducible.sh leaves them. Exit status 0 when lintian accepts them all.
set -euo pipefail
dir=${1:?usage: lintian.sh DEB_DIR}
changes=("$dir"/quorvel_*.changes)
[ ${#changes[@]} -eq 1 ] && [ -f "${changes[0]}" ] ||
  { echo "FAIL: not one quorvel_*.changes in $dir: ${changes[*]##*/}"; exit 1; }
listed=$(sed -n '/^Files:/,/^[^ ]/s/^ [0-9a-f]\{32\} [0-9]* [^ ]* [^ ]* //p' "${changes[0]}")
for kind in '.dsc' '.orig.tar.xz' '.debian.tar.xz' '_[a-z0-9]*\.deb' '.buildinfo'; do
  grep -q "^quorvel_.*$kind\$" <<<"$listed" ||
    { echo "FAIL: ${changes[0]##*/} lists no quorvel_*$kind (it lists: $(tr '\n' ' ' <<<"$listed"))"; exit 1; }
done
# Static-Built-Using, which Debian 12's lintian does not know: the package
# names the header-only libraries compiled into it, its debug symbols
# package none (Debian 12's debhelper copied the field there).
for deb in "$dir"/quorvel_*.deb "$dir"/quorvel-dbgsym_*.deb; do
  using=$(dpkg-deb -f "$deb" Static-Built-Using)
  case ${deb##*/}:$using in
    quorvel_*:*fast-float*fmtlib*|quorvel-dbgsym_*:) echo "fields: ${deb##*/}: Static-Built-Using: ${using:-none}" ;;
    *) echo "FAIL: ${deb##*/} has Static-Built-Using: ${using:-none}"; exit 1 ;;
  esac
done
accepted=$(dirname "$0")/../install/accepted-findings
suppressed=()
for tag in $(sed -n 's/^lintian \([a-z0-9-]*\) .*/\1/p' "$accepted"); do
  if lintian-explain-tags "$tag" >/dev/null 2>&1; then
    echo "accepted: lintian $tag"
    suppressed+=(--suppress-tags "$tag")
  fi
done
status=0
out=$(lintian --fail-on error,warning "${suppressed[@]}" "${changes[0]}" 2>&1) || status=$?
grep -v 'running with root privileges' <<<"$out" || true
[ "$status" -eq 0 ] || { echo "FAIL: lintian's findings above (status $status)"; exit 1; }
echo "PASS: lintian accepts ${changes[0]##*/} and the $(wc -l <<<"$listed") files it lists: $(tr '\n' ' ' <<<"$listed")"
