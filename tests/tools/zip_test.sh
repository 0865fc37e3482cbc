#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# A download's zip (packaging/make_zip.py: the Windows program's, the web
# page's), read by another zip reader than the one that wrote it
# (libarchive's, through cmake -E tar): it unpacks into one folder named like
# the file, which holds the staged files byte for byte and nothing else, and
# every file carries the newest release's time (that of debian/changelog, in
# UTC, as the zip's fields hold a time of day).
# Usage: zip_test.sh ZIP STAGE_DIR EPOCH
# Exit status 0 when every check passes, 1 when one fails.
set -euo pipefail
zip=$(realpath -e -- "$1")
stage=$(realpath -e -- "$2")
epoch=$3
folder=$(basename -- "$zip" .zip)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && TZ=UTC cmake -E tar xf "$zip") || { echo "FAIL: $zip does not unpack"; exit 1; }

status=0
top=$(ls -A "$work")
[ "$top" = "$folder" ] || { echo "FAIL: the zip holds \"$top\", not the one folder $folder"; exit 1; }
diff -r "$stage" "$work/$folder" || { echo "FAIL: the zip's files are not the staged ones"; status=1; }
while IFS= read -r -d '' file; do
  time=$(TZ=UTC stat -c %Y "$file")
  [ "$time" = "$epoch" ] || { echo "FAIL: ${file#"$work"/} has the time $time, not $epoch"; status=1; }
done < <(find "$work/$folder" -type f -print0)
[ "$status" -eq 0 ] && echo "PASS: $folder.zip unpacks into $folder/ with the staged files, dated $epoch"
exit "$status"
