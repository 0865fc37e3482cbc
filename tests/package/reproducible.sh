#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# The Debian package is reproducible: two builds of the same source, each
# made by the one command that builds it (packaging/build-deb.sh, which the
# release runs once), give bit-for-bit identical .debs and source packages
# (.dsc, .orig.tar.xz and .debian.tar.xz), however the two builds differ.
# The first is a plain build; the second is made by reprotest,
# which varies against it everything it knows: the folder, the time (faketime,
# more than half a year on), the umask, the locale (Italian here), the time
# zone, the environment, HOME, PATH, the kernel's name and the host and domain
# names, the number of CPUs, the order in which directories list their files
# (disorderfs: build-deb.sh's scratch folder is made inside the tree, through
# TMPDIR, so that dpkg-buildpackage runs under it) and address randomisation.
# The user differs too: when this runs as root the first build runs as
# `nobody`. When they differ, diffoscope's report of the differences is
# printed. dpkg's .buildinfo and the .changes are not compared: they record
# the build's own date and environment.
# Both builds take the same upstream tarball, made once by
# packaging/upstream-tarball.sh (in a checkout with everything committed,
# the release's archive of HEAD).
# The source package holds the project's files (release/project-files.sh), no
# more and no fewer: `dpkg-source -x` of the .dsc gives back, byte for byte
# and with the same executable files, the copy of them that was built. No git
# repository is needed: SOURCE_DIR may be a git checkout, or a tree unpacked
# from the release's source archive or from the source package.
# Usage: reproducible.sh SOURCE_DIR OUT_DIR
# OUT_DIR gets the first build's files as build-deb.sh leaves them (the .debs,
# the source package, the .buildinfo and the .changes), for the checks that
# follow and for the release. Exit status 0 when the builds agree and the
# source package holds the copy, 1 otherwise.
set -euo pipefail
source=$1
out=$2
for tool in dpkg-buildpackage reprotest diffoscope faketime; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (tools/setup.sh installs it)"; exit 1; }
done

work=$(mktemp -d)
chmod 0755 "$work"
trap 'rm -rf "$work"' EXIT

# The project's files (release/project-files.sh: in a git checkout those git
# knows, committed or new, never ignored; in a tree unpacked from the source
# archive or the source package, every file that .gitignore does not
# ignore): build trees stay out. Copied under umask 022, they have the modes
# git knows (0644, or 0755 for programs), whatever the tree's. The copy stays
# as it is, to compare the source package with; the first build works in a
# copy of it.
copy=$work/copy
tree=$work/first/quorvel
mkdir -p "$work/first" "$work/home"
files=$work/files
"$source/release/project-files.sh" "$source" >"$files"
(umask 022 && mkdir "$copy" && cd "$source" && xargs -0 -r cp --parents -t "$copy" <"$files")
cp -a "$copy" "$tree"

# The upstream tarball, once for both builds.
mkdir "$work/orig"
"$source/packaging/upstream-tarball.sh" "$source" "$work/orig/quorvel_$("$source/release/changelog.sh" Upstream).orig.tar.xz"
orig=("$work"/orig/*.orig.tar.xz)
chmod 0755 "$work/orig" && chmod 0644 "${orig[0]}"

# One build, as each of the two makes it from the tree: build-deb.sh, its
# scratch folder in the tree's build/ (ignored: not a project file), its
# files in ../debs.
build="mkdir -p build && TMPDIR=\$PWD/build packaging/build-deb.sh --orig '${orig[0]}' ../debs"
compared='../debs/*.deb ../debs/*.dsc ../debs/*.orig.tar.xz ../debs/*.debian.tar.xz'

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
    sh -ec "$build" >"$work/first.log" 2>&1) ||
  { tail -n 40 "$work/first.log"; echo "FAIL: the first build failed"; exit 1; }
# As reprotest keeps a build's results: the compared files in debs/ beside
# an empty source-root.
mkdir -p "$work/control/source-root" "$work/control/debs"
(cd "$work/first/debs" && cp ./*.deb ./*.dsc ./*.orig.tar.xz ./*.debian.tar.xz "$work/control/debs/")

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
(cd "$work" && reprotest "${vary[@]}" --min-cpus=99999 --control-build "$work/control" \
   --store-dir "$work/second" -c "$build" first/quorvel "$compared") \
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

echo "== the source package against the copy of the project's files"
dsc=("$work"/first/debs/quorvel_*.dsc)
dpkg-source -x "${dsc[0]}" "$work/unpacked" >"$work/unpack.log" 2>&1 ||
  { cat "$work/unpack.log"; echo "FAIL: dpkg-source -x ${dsc[0]##*/} failed"; exit 1; }
# dpkg-source records in .pc/ the patches it applied: none, the tree is the
# upstream tarball's with debian/ from the .debian.tar.xz.
[ ! -s "$work/unpacked/.pc/applied-patches" ] ||
  { echo "FAIL: the source package patches the upstream tarball: $(tr '\n' ' ' <"$work/unpacked/.pc/applied-patches")"; exit 1; }
rm -rf "$work/unpacked/.pc"
diff -r "$copy" "$work/unpacked" ||
  { echo "FAIL: the source package does not hold exactly the project's files (diff above: $copy is the copy)"; exit 1; }
executables() { (cd "$1" && find . -type f -perm -u+x | sort); }
diff <(executables "$copy") <(executables "$work/unpacked") ||
  { echo "FAIL: the source package's executable files differ from the project's (< copy, > source package)"; exit 1; }

mkdir -p "$out"
rm -f "$out"/*.deb "$out"/*.dsc "$out"/*.tar.xz "$out"/*.buildinfo "$out"/*.changes
cp "$work"/first/debs/* "$out/"
(cd "$out" && sha256sum ./*)
echo "PASS: the two builds give identical .debs and source package, which holds the project's files ($SECONDS s)"
