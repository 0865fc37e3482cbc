#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Prints one field of the newest entry of debian/changelog, where the
# releases are written, as dpkg-parsechangelog (dpkg-dev) reads it: the
# scripts' one reader of it, as cmake/Changelog.cmake is the build's.
# Usage: release/changelog.sh [-l CHANGELOG] FIELD
# FIELD: a field of dpkg-parsechangelog's output (Version, Timestamp, Date,
# Source, Distribution, Changes...), or "Upstream": the Version without its
# epoch and Debian revision (1:1.0.0-2 gives 1.0.0), the project's version,
# which names the release's files. CHANGELOG: the file to read (default:
# debian/changelog beside this script's folder).
# Exit status 0 with the field's value on standard output; 1 when the file
# cannot be read or the entry has no such field (empty); 2 on a wrong usage.
set -euo pipefail
usage() { echo "usage: release/changelog.sh [-l CHANGELOG] FIELD" >&2; exit 2; }
changelog=$(dirname "$0")/../debian/changelog
if [ "${1:-}" = -l ]; then
  [ $# -ge 2 ] || usage
  changelog=$2
  shift 2
fi
[ $# -eq 1 ] || usage
field=$1
command -v dpkg-parsechangelog >/dev/null ||
  { echo "changelog.sh: dpkg-parsechangelog is missing (dpkg-dev)" >&2; exit 1; }
[ -r "$changelog" ] || { echo "changelog.sh: cannot read $changelog" >&2; exit 1; }
if [ "$field" = Upstream ]; then
  value=$(dpkg-parsechangelog -l "$changelog" -S Version)
  # Debian Policy 5.6.12: the epoch ends at the first colon, the revision
  # begins at the last hyphen.
  value=${value#*:}
  value=${value%-*}
else
  value=$(dpkg-parsechangelog -l "$changelog" -S "$field")
fi
[ -n "$value" ] || { echo "changelog.sh: $changelog: the newest entry has no $field" >&2; exit 1; }
printf '%s\n' "$value"
