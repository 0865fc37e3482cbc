#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# The Debian package is reproducible: two builds of the same source with
# `dpkg-buildpackage -b` give bit-for-bit identical .debs, however the two
# builds differ. The first is a plain build; the second is made by reprotest,
# which varies against it everything it knows: the folder, the time (faketime,
# more than half a year on), the umask, the locale (Italian here), the time
# zone, the environment, HOME, PATH, the kernel's name and the host and domain
# names, the number of CPUs, the order in which directories list their files
# (disorderfs) and address randomisation. The user differs too: when this runs
# as root the first build runs as `nobody`.
# When the .debs differ, diffoscope's report of the differences is printed.
# Usage: reproducible.sh SOURCE_DIR OUT_DIR
# OUT_DIR gets the first build's .debs, for the checks that follow.
set -euo pipefail
source=$1
out=$2
for tool in dpkg-buildpackage reprotest diffoscope faketime; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (tools/setup.sh installs it)"; exit 1; }
done

work=$(mktemp -d)
chmod 0755 "$work"
trap 'rm -rf "$work"' EXIT

# The project's files as git knows them (committed or new, never ignored):
# build trees stay out.
tree=$work/first/quorvel
mkdir -p "$tree" "$work/home"
git -C "$source" ls-files -z --cached --others --exclude-standard |
  (cd "$source" && xargs -0 cp --parents -t "$tree")

as_builder=()
if [ "$(id -u)" -eq 0 ]; then
  chown -R nobody:nogroup "$work/first" "$work/home"
  as_builder=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
else
  echo "note: not root, so both builds run as $(id -un): the user is not varied"
fi
echo "== first build: ${as_builder:+user nobody, }folder $tree, umask 022, C.UTF-8, UTC"
(cd "$tree" && umask 022 &&
  "${as_builder[@]}" env HOME="$work/home" LC_ALL=C.UTF-8 TZ=UTC \
    dpkg-buildpackage -b --no-sign >"$work/first.log" 2>&1) ||
  { tail -n 40 "$work/first.log"; echo "FAIL: the first build failed"; exit 1; }
# As reprotest keeps a build's results: the .debs beside an empty source-root.
mkdir -p "$work/first-debs/source-root"
mv "$work"/first/*.deb "$work/first-debs/"

# reprotest leaves out what this system cannot vary, and says so here.
vary=(--vary=locales.locale=it_IT.UTF-8 --vary=-user_group)
if ! unshare -r --uts true 2>/dev/null; then
  echo "note: no UTS namespace can be made here: the host and domain names are not varied"
  vary+=(--vary=-domain_host)
fi
if [ ! -w /dev/fuse ] || ! command -v disorderfs >/dev/null; then
  echo "note: no FUSE here: the order of directory listings is not varied"
  vary+=(--vary=-fileordering)
fi
echo "== second build by reprotest, against the first ($SECONDS s so far)"
status=0
(cd "$work" && reprotest "${vary[@]}" --min-cpus=99999 --control-build "$work/first-debs" \
   --store-dir "$work/second" -c 'dpkg-buildpackage -b --no-sign' first/quorvel '../*.deb') \
  >"$work/reprotest.log" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  # reprotest's log ends with diffoscope's report; the builds' lines come first.
  if [ -s "$work/second/experiment-1.diffoscope.out" ]; then
    echo "FAIL: the two builds differ; diffoscope's report:"
    cat "$work/second/experiment-1.diffoscope.out"
  else
    tail -n 60 "$work/reprotest.log"
    echo "FAIL: reprotest could not make the second build (status $status)"
  fi
  exit 1
fi
grep -E '^(=+|Reproduction|No differences)' "$work/reprotest.log" | grep -v '^=*$' || true
mkdir -p "$out"
rm -f "$out"/*.deb
cp "$work"/first-debs/*.deb "$out/"
(cd "$out" && sha256sum ./*.deb)
echo "PASS: the two builds give identical .debs ($SECONDS s)"
