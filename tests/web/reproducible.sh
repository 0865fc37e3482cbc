#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# The web release is reproducible: the zip and every file of the site,
# built a second time from the same source, have the same sha256 as those of
# a first build, although the second build differs from it in
#   the folder     a copy of the source elsewhere, built in its build/PRESET;
#   the time       faketime, three days on;
#   the umask      077 (022 when the caller's is 077);
#   the locale     it_IT.UTF-8 (C.UTF-8 when the caller's is Italian);
#   the time zone  UTC+14 (UTC-12 when the caller's is UTC+14);
#   the user       nobody, when this runs as root.
# The second build makes the zip alone (no tests, no benchmarks), with the
# same preset.
# FIRST_DIR is the first build's tree: its SHA256SUMS names the zip and the
# files in the folder the zip unpacks into, beside it. The first build's
# SHA256SUMS must match its files, and the second build's SHA256SUMS must
# match them too (sha256sum -c, which names each file). When a file
# differs, diffoscope's report of it is printed, with the printable strings
# that differ, where a build's time or folder shows.
# Usage: reproducible.sh SOURCE_DIR PRESET FIRST_DIR
# Exit status 0 when the files are the same, 1 when they differ or a build
# fails.
set -euo pipefail
source=$(cd "$1" && pwd)
preset=$2
first=$(cd "$3" && pwd)
for tool in git faketime diffoscope setpriv; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (tools/setup.sh installs it)"; exit 1; }
done
[ -f "$first/SHA256SUMS" ] || { echo "FAIL: no SHA256SUMS in $first"; exit 1; }
echo "== the files in $first against its SHA256SUMS"
(cd "$first" && sha256sum -c --quiet SHA256SUMS) ||
  { echo "FAIL: the SHA256SUMS in $first does not match its files"; exit 1; }

# The second build's conditions, each other than the caller's.
[ "$(umask)" = 0077 ] && mask=0022 || mask=0077
current_locale=$(locale 2>/dev/null | sed -n 's/^LC_CTYPE="\?\([^"]*\)"\?$/\1/p')
[[ $current_locale == it_IT* ]] && lang=C.UTF-8 || lang=it_IT.UTF-8
locale -a 2>/dev/null | grep -qix "${lang/UTF-8/utf8}" ||
  { echo "FAIL: no $lang locale (tools/setup.sh makes it)"; exit 1; }
# POSIX time zones count west of Greenwich: UTC-14 is 14 hours ahead of UTC.
[ "${TZ:-}" = UTC-14 ] && zone=UTC+12 || zone=UTC-14

work=$(mktemp -d)
chmod 0755 "$work"
trap 'rm -rf "$work"' EXIT
# The project's files as git knows them (committed or new, never ignored,
# and not deleted since): build trees stay out.
tree=$work/second-build/quorvel
mkdir -p "$tree" "$work/home"
git -C "$source" ls-files -z --cached --others --exclude-standard |
  (cd "$source" && while IFS= read -r -d '' name; do
     [ -e "$name" ] && printf '%s\0' "$name"
   done | xargs -0 cp --parents -t "$tree")

as_builder=()
user=$(id -un)
if [ "$(id -u)" -eq 0 ]; then
  chown -R nobody:nogroup "$work/second-build" "$work/home"
  as_builder=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
  user=nobody
fi
echo "== second build: user $user, folder $tree, three days on, umask $mask, $lang, TZ=$zone"
(cd "$tree" &&
  "${as_builder[@]}" env HOME="$work/home" LC_ALL="$lang" LANG="$lang" TZ="$zone" \
    faketime -f +3d bash -c 'umask "$1" &&
      cmake --preset "$2" -DQUORVEL_BUILD_TESTS=OFF -DQUORVEL_BUILD_BENCH=OFF &&
      cmake --build --preset "$2" --target web_site' build "$mask" "$preset" \
    >"$work/second.log" 2>&1) ||
  { tail -n 40 "$work/second.log"; echo "FAIL: the second build failed"; exit 1; }
second=$tree/build/$preset
echo "== second build made ($SECONDS s)"

echo "== the second build's sha256 against the files in $first"
if (cd "$first" && sha256sum -c --quiet "$second/SHA256SUMS"); then
  cat "$second/SHA256SUMS"
  echo "PASS: the two builds give the same files ($SECONDS s)"
  exit 0
fi

mapfile -t differing < <(cd "$first" && sha256sum -c --quiet "$second/SHA256SUMS" 2>/dev/null |
  sed -n 's/: FAILED.*$//p')
# The zip differs when a file in it does: then those files alone are shown.
shown=()
for name in "${differing[@]}"; do
  [[ $name == *.zip ]] || shown+=("$name")
done
[ ${#shown[@]} -gt 0 ] || shown=("${differing[@]}")
for name in "${shown[@]}"; do
  [ -f "$first/$name" ] || { echo "== $name: not in $first"; continue; }
  echo "== $name: the printable strings that differ (< first, > second)"
  diff <(strings -n 8 "$first/$name") <(strings -n 8 "$second/$name") | head -n 40 || true
  : >"$work/report"
  timeout 400 diffoscope --text "$work/report" "$first/$name" "$second/$name" >/dev/null 2>&1 || true
  echo "== $name: diffoscope's report ($(wc -l <"$work/report") lines; the first 200)"
  head -n 200 "$work/report"
done
echo "FAIL: the second build's files differ from those in $first: ${differing[*]}"
exit 1
