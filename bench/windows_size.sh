#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# The Windows downloads' weight, so that a change can be compared with the
# one before: the bytes of the setup, of the zip and of the stripped
# quorvel.exe inside them, then the program's sections (name and bytes,
# largest first, as x86_64-w64-mingw32-objdump -h gives them), each against
# the same figures of another build when one is given.
# Usage: bench/windows_size.sh [BUILD [BEFORE]]
#   BUILD   a Windows build tree (default build/windows-ci when CI is set,
#           else build/windows), as ./windows.sh leaves it
#   BEFORE  another such tree to compare with, or the folder of a release's
#           downloads (the setup, the zip and the program's folder in it)
# Prints the table, then "goals: ..." with the program's, the zip's and the
# setup's goals (10,000,000, 5,000,000 and 4,000,000 bytes) met or not.
# Exit status 0 whether or not the goals are met (a benchmark, not a test);
# 1 when a tree lacks a download; 2 on a wrong argument.
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -le 2 ] || { echo "usage: bench/windows_size.sh [BUILD [BEFORE]]" >&2; exit 2; }
build=${1:-build/$([ -n "${CI:-}" ] && echo windows-ci || echo windows)}
before=${2:-}

# The three downloads of tree $1 into the array named $2: setup, zip,
# program.
downloads() {
  local -n into=$2
  local file
  into=()
  for file in "$1"/quorvel-*-windows-x64-setup.exe "$1"/quorvel-*-windows-x64.zip \
              "$1"/quorvel-*-windows-x64/quorvel.exe; do
    [ -f "$file" ] || { echo "bench/windows_size.sh: $1 lacks a download (./windows.sh builds them)" >&2; exit 1; }
    into+=("$file")
  done
}
# "name bytes" for each section of a program, in the file's order.
sections() {
  local index name size _
  x86_64-w64-mingw32-objdump -h "$1" | while read -r index name size _; do
    [[ $index =~ ^[0-9]+$ ]] && echo "$name $((16#$size))"
  done
}

now=() was=()
downloads "$build" now
[ -z "$before" ] || downloads "$before" was

row() {  # name bytes [bytes before]
  if [ $# -eq 3 ]; then
    printf '  %-22s %12d %12d %+12d  %5.1f %%\n' "$1" "$2" "$3" "$(($2 - $3))" \
      "$(awk -v a="$2" -v b="$3" 'BEGIN { print b ? 100 * a / b : 0 }')"
  else
    printf '  %-22s %12d\n' "$1" "$2"
  fi
}
echo "the Windows downloads of $build${before:+, against $before}, in bytes:"
if [ -n "$before" ]; then
  printf '  %-22s %12s %12s %12s  %7s\n' "" "now" "before" "change" "of it"
fi
names=(setup zip quorvel.exe)
for i in 0 1 2; do
  row "${names[$i]}" "$(stat -c %s "${now[$i]}")" ${was[$i]:+"$(stat -c %s "${was[$i]}")"}
done
echo "sections of quorvel.exe, largest first:"
declare -A old=()
if [ -n "$before" ]; then
  while read -r name bytes; do old[$name]=$bytes; done < <(sections "${was[2]}")
fi
while read -r name bytes; do
  if [ -n "$before" ]; then
    row "$name" "$bytes" "${old[$name]:-0}"
    unset "old[$name]"
  else
    row "$name" "$bytes"
  fi
done < <(sections "${now[2]}" | sort -k2,2nr)
for name in "${!old[@]}"; do
  row "$name (gone)" 0 "${old[$name]}"
done

goal() {  # what bytes limit
  printf '%s %s' "$1" "$([ "$2" -le "$3" ] && echo met || echo 'NOT met')"
}
echo "goals: $(goal "quorvel.exe <= 10,000,000:" "$(stat -c %s "${now[2]}")" 10000000);" \
  "$(goal "zip <= 5,000,000:" "$(stat -c %s "${now[1]}")" 5000000);" \
  "$(goal "setup <= 4,000,000:" "$(stat -c %s "${now[0]}")" 4000000)"
