#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# The release notes of a version, as Markdown, from its entry in
# debian/changelog, where releases are written. The entry is read with
# dpkg-parsechangelog, Debian's own reader of the format; this script only
# lays out what it returns:
#   # Quorvel VERSION                   (its upstream part: 1.0.0 of 1.0.0-1)
#
#   Released on YYYY-MM-DD.            (the entry's date, in UTC)
#
#   - each change of the entry, on one line ("*" items of the changelog;
#     its "-" and "+" items nested under them, "[ Name ]" lines in bold)
# Characters that Markdown would read as markup (\ ` * _ [ ] < > &) are
# escaped, so that the notes show the changelog's words as they are.
# Usage: release/release-notes.sh [-l CHANGELOG] [VERSION]
# VERSION: the entry to print, by its version or by its upstream part, as
# the release's files name it (1.0.0 for the entry 1.0.0-1; default: the
# newest entry). The heading names the upstream part. CHANGELOG: the file
# to read (default: debian/changelog beside this script's folder).
# Prints the notes on stdout. Exit status 0 when printed, 1 when the
# changelog has no entry VERSION or cannot be read, 2 on a wrong usage.
set -euo pipefail
usage() { echo "usage: release/release-notes.sh [-l CHANGELOG] [VERSION]" >&2; exit 2; }
changelog=$(dirname "$0")/../debian/changelog
if [ "${1:-}" = -l ]; then
  [ $# -ge 2 ] || usage
  changelog=$2
  shift 2
fi
[ $# -le 1 ] || usage
[[ ${1:-} != -* ]] || usage
version=${1:-}
command -v dpkg-parsechangelog >/dev/null ||
  { echo "release-notes.sh: dpkg-parsechangelog is missing (dpkg-dev)" >&2; exit 1; }
[ -r "$changelog" ] || { echo "release-notes.sh: cannot read $changelog" >&2; exit 1; }

# upstream VERSION: without its epoch and Debian revision (Debian Policy
# 5.6.12: the epoch ends at the first colon, the revision begins at the last
# hyphen).
upstream() { local v=${1#*:}; echo "${v%-*}"; }
if [ -n "$version" ]; then
  # dpkg-parsechangelog falls back to the nearest entry for a version it
  # does not know, so the version is looked up first among the entries':
  # written whole, or as its upstream part, the oldest entry of which (the
  # one that brought that version; later revisions change only the Debian
  # package).
  entries=$(dpkg-parsechangelog -l "$changelog" --format rfc822 --all -S Version)
  if ! grep -qxF -- "$version" <<<"$entries"; then
    whole=""
    while read -r written; do
      [ "$(upstream "$written")" != "$version" ] || whole=$written
    done <<<"$entries"
    [ -n "$whole" ] || { echo "release-notes.sh: $changelog has no entry for version $version" >&2; exit 1; }
    version=$whole
  fi
  entry=(-l "$changelog" --from "$version" --to "$version")
else
  entry=(-l "$changelog" --count 1)
fi
version=$(dpkg-parsechangelog "${entry[@]}" -S Version)
date=$(date -u -d "@$(dpkg-parsechangelog "${entry[@]}" -S Timestamp)" +%Y-%m-%d)

# The notes name the program's version, as the release's files do.
printf '# Quorvel %s\n\nReleased on %s.\n\n' "$(upstream "$version")" "$date"
# The Changes field: an empty line, the entry's header line, then the
# entry's lines as written (two spaces in), "." for an empty line.
dpkg-parsechangelog "${entry[@]}" -S Changes | awk '
  function escape(text) { gsub(/[\\`*_<>&[\]]/, "\\\\&", text); return text }
  function flush() { if (item != "") print item; item = "" }
  NR <= 2 { next }
  /^\.$/ { flush(); next }
  match($0, /^  \[ .* \] *$/) {
    flush()
    name = $0; sub(/^  \[ /, "", name); sub(/ \] *$/, "", name)
    if (printed) print ""
    print "**" escape(name) "**"; print ""
    printed = 1; next
  }
  match($0, /^ +[-*+] /) {
    flush()
    level = (RLENGTH - 4) / 2; if (level < 0) level = 0
    indent = sprintf("%" (level * 2) "s", "")
    item = indent "- " escape(substr($0, RLENGTH + 1))
    printed = 1; next
  }
  {
    text = $0; sub(/^ +/, "", text); sub(/ +$/, "", text)
    if (text == "") next
    if (item == "") item = "- " escape(text); else item = item " " escape(text)
    printed = 1
  }
  END { flush() }
'
