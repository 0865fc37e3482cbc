#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# The release's source archive (release/source-archive.sh) holds exactly the
# files of its commit: the same names as `git ls-tree -r` (all in the one
# folder named after the archive), each file's bytes those of its blob
# (`git cat-file blob`), executables executable and no other file so, links
# as links to the same target. Made a second time with another umask and
# time zone, and a git configuration of the user's that would change line
# endings and modes, it is the same bytes.
# The check must also catch each fault planted in a scratch copy of the
# archive: a file removed, a file added, a file's bytes changed, an
# executable made plain, the folder renamed.
# Usage: source_archive_test.sh SOURCE_DIR
# Exit status 0 when every check holds, 1 when one fails, 77 (skipped) when
# SOURCE_DIR is not a git checkout (a build from a source archive).
set -euo pipefail
source=$(cd "$1" && pwd)
[ "$(git -C "$source" rev-parse --show-toplevel 2>/dev/null)" = "$source" ] ||
  { echo "SKIP: $source is not a git checkout"; exit 77; }
commit=$(git -C "$source" rev-parse HEAD)
folder=quorvel-check
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# holds_commit ARCHIVE: whether ARCHIVE holds exactly the commit's files in
# $folder/; says what differs.
holds_commit() {
  local dir
  dir=$(mktemp -d -p "$work")
  tar -xJf "$1" -C "$dir" || { echo "  tar cannot unpack $1"; return 1; }
  [ "$(ls -A "$dir")" = "$folder" ] || { echo "  the archive's top holds: $(ls -A "$dir" | tr '\n' ' ')"; return 1; }
  local names
  names=$(diff <(git -C "$source" ls-tree -r --name-only "$commit" | LC_ALL=C sort) \
               <(cd "$dir/$folder" && find . ! -type d -printf '%P\n' | LC_ALL=C sort)) ||
    { echo "  the names differ (< the commit, > the archive):"; echo "$names"; return 1; }
  local mode type blob name file faults=0
  while IFS=$' \t' read -r -d '' mode type blob name; do
    file=$dir/$folder/$name
    case $mode in
      120000)
        [ -L "$file" ] && [ "$(readlink "$file")" = "$(git -C "$source" cat-file blob "$blob")" ] ||
          { echo "  $name: not the commit's link"; faults=$((faults + 1)); }
        continue ;;
      100755) [ -x "$file" ] || { echo "  $name: not executable"; faults=$((faults + 1)); } ;;
      100644) [ ! -x "$file" ] || { echo "  $name: executable"; faults=$((faults + 1)); } ;;
      *) echo "  $name: mode $mode ($type), which a source archive cannot hold"; faults=$((faults + 1)); continue ;;
    esac
    [ -f "$file" ] && [ ! -L "$file" ] && cmp -s <(git -C "$source" cat-file blob "$blob") "$file" ||
      { echo "  $name: not the bytes of its blob"; faults=$((faults + 1)); }
  done < <(git -C "$source" ls-tree -r -z "$commit")
  [ "$faults" -eq 0 ]
}

archive=$work/$folder.tar.xz
"$source/release/source-archive.sh" "$commit" "$archive"
echo "== the archive of ${commit:0:12} ($(stat -c %s "$archive") bytes) against the commit"
holds_commit "$archive" || { echo "FAIL: the source archive is not the commit's files"; exit 1; }
echo "PASS: it holds the commit's $(git -C "$source" ls-tree -r --name-only "$commit" | wc -l) files, byte for byte"

mkdir -p "$work/home" "$work/again"
printf '[core]\n\tautocrlf = true\n[tar]\n\tumask = 0\n' >"$work/home/.gitconfig"
(umask 077 && HOME=$work/home TZ=UTC-14 "$source/release/source-archive.sh" "$commit" "$work/again/$folder.tar.xz")
cmp "$archive" "$work/again/$folder.tar.xz" ||
  { echo "FAIL: made again (umask 077, TZ=UTC-14, a user's autocrlf and tar.umask), the archive differs"; exit 1; }
echo "PASS: made again with another umask, time zone and user's git configuration, the same bytes"

# Each fault, planted in a scratch copy of the unpacked archive, which is
# then packed again: the check must fail on every one.
executable=$(git -C "$source" ls-tree -r "$commit" | awk '$1 == "100755" && !found++ { print $4 }')
plain=$(git -C "$source" ls-tree -r "$commit" | awk '$1 == "100644" && !found++ { print $4 }')
faults=(
  "a file removed|rm $folder/$plain"
  "a file added|echo extra >$folder/extra.txt"
  "a file's bytes changed|printf x >>$folder/$plain"
  "an executable made plain|chmod a-x $folder/$executable"
  "the folder renamed|mv $folder quorvel-other"
)
caught=0
for fault in "${faults[@]}"; do
  what=${fault%%|*}
  scratch=$(mktemp -d -p "$work")
  tar -xJf "$archive" -C "$scratch"
  (cd "$scratch" && eval "${fault#*|}")
  tar -C "$scratch" -cJf "$scratch.tar.xz" .
  if holds_commit "$scratch.tar.xz" >"$scratch.log"; then
    echo "FAIL: the check missed $what"
  else
    echo "PASS: the check catches $what: $(head -n 1 "$scratch.log" | sed 's/^ *//')"
    caught=$((caught + 1))
  fi
done
[ "$caught" -eq ${#faults[@]} ] || exit 1
