#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Proves the README's commands on a fresh Debian release, as a new user meets
# them, and tests the package there the way Debian tests packages:
#  1. a debootstrap minbase system with nothing else installed, entered as a
#     plain chroot, gets a clone of the current commit and runs
#     `CI=true ./test.sh` (which installs what is missing, builds with
#     warnings as errors and runs every test, among them the reproducible
#     build of the .deb and lintian on it);
#  2. in the same system, the way a distribution builds a release: the
#     commit's source archive (release/source-archive.sh, as release.sh makes
#     it) unpacked in /src/quorvel-VERSION, outside any git checkout, and
#     `CI=true ./test.sh` there; what needs the repository skips, every other
#     test passes, and the package it builds must be the clone's, bit for bit
#     (.debs, .dsc, and .orig.tar.xz and .debian.tar.xz: the archive beside
#     the unpacked tree is the source package's upstream tarball, as the
#     clone's is the archive of its HEAD);
#  3. autopkgtest installs that .deb with its test dependencies into another
#     fresh copy of the system and runs debian/tests there: the installed
#     program starts and ends cleanly, its menu entry opens the window with
#     the identity the entry names on Xvfb and on weston, and the acceptance
#     suite passes against /usr/bin/quorvel;
#  4. the apt repository as a release makes it (tests/apt/repository_test.sh,
#     with throw-away keys), served by nginx on 127.0.0.1 to another fresh
#     copy set up as the README says: apt refuses one signed with another key
#     and one whose Packages changed after signing, installs the package from
#     the release's, and upgrades it to a next version (a test-only changelog
#     entry, built in the first system) published with --apt-from; piuparts'
#     upgrade test from the repository to that .deb; dscverify on the signed
#     .dsc. apt's lines are printed.
#
# Usage: tools/fresh.sh SUITE        e.g. bookworm (Debian 12), trixie (Debian 13)
# Needs root (debootstrap, chroot, bind mounts), debootstrap, autopkgtest,
# and for the repository nginx, piuparts, dscverify and apt-ftparchive.
# The minbase image of each release is made once and kept in
# $QUORVEL_FRESH_CACHE (default /var/cache/quorvel-fresh), outside the work
# tree; every run works on copies of it, so each run starts fresh. Downloaded
# .debs are kept there too (apt checks each against the signed archive); each
# run works on a copy of them and adds what it downloaded when it ends, so
# that runs side by side neither wait on apt's lock of its archive folder nor
# fail on it. Runs side by side share no display: each X server takes the
# first display number free on the machine (-displayfd).
# The archive is the machine's own Debian archive, as its apt uses it, unless
# QUORVEL_DEBIAN_MIRROR names another; with neither, it stops and says how
# to set one (no archive's address is written here).
# Exit status: the run's. On failure the tail of the failing step's log is
# printed.
set -euo pipefail

suite=${1:?usage: tools/fresh.sh SUITE}
[[ $suite =~ ^[a-z]+$ ]] || { echo "fresh.sh: not a release name: $suite" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "fresh.sh: needs root (debootstrap, chroot, mounts)" >&2; exit 2; }
for tool in debootstrap autopkgtest dpkg-parsechangelog nginx piuparts dscverify apt-ftparchive; do
  command -v "$tool" >/dev/null || { echo "fresh.sh: $tool is missing (tools/setup.sh installs it)" >&2; exit 2; }
done

repo=$(git -C "$(dirname "$0")/.." rev-parse --show-toplevel)
commit=$(git -C "$repo" rev-parse HEAD)
cache=${QUORVEL_FRESH_CACHE:-/var/cache/quorvel-fresh}

# The Debian archive that this machine's apt reads its release from.
host_mirror() {
  apt-get indextargets --format '$(ORIGIN) $(CODENAME) $(REPO_URI)' 'Identifier: Packages' 2>/dev/null |
    awk '$1 == "Debian" && $2 !~ /-/ { print $3; exit }'
}
mirror=${QUORVEL_DEBIAN_MIRROR:-$(host_mirror)}
if [ -z "$mirror" ]; then
  echo "fresh.sh: this machine's apt names no Debian archive, and QUORVEL_DEBIAN_MIRROR is not set:" >&2
  echo "  set it to the Debian archive to make the images from, e.g." >&2
  echo "  QUORVEL_DEBIAN_MIRROR=https://<your Debian mirror>/debian/ tools/fresh.sh $suite" >&2
  exit 2
fi

# The cached minbase image, made once; a half-made one is never kept. One run
# makes it while the others wait.
image=$cache/$suite
mkdir -p "$cache"
exec 8>"$cache/$suite.lock"
flock 8
if [ ! -e "$image/.complete" ]; then
  echo "fresh.sh: making a minbase image of $suite from $mirror"
  rm -rf "$image" "$image.partial"
  mkdir -p "$cache"
  debootstrap --variant=minbase "$suite" "$image.partial" "$mirror" >"$cache/$suite.debootstrap.log" 2>&1 ||
    { tail -n 30 "$cache/$suite.debootstrap.log"; echo "fresh.sh: debootstrap of $suite failed" >&2; exit 1; }
  touch "$image.partial/.complete"
  mv "$image.partial" "$image"
fi
flock -u 8
exec 8>&-

work=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-fresh-$suite.XXXXXX")
root=$work/root        # where the suite runs and the package is built
testbed=$work/testbed  # where autopkgtest installs and tests the package
log=$work/run.log
archives=$work/archives  # this run's copy of the downloaded .debs
mounted=()

# Adds the .debs that this run downloaded to the cache, each whole or not at
# all (apt keeps a download in partial/ until it is checked).
keep_downloads() {
  local deb
  for deb in "$archives"/*.deb; do
    [ -e "$deb" ] && [ ! -e "$cache/$suite.archives/${deb##*/}" ] || continue
    cp "$deb" "$cache/$suite.archives/.${deb##*/}.new" &&
      mv "$cache/$suite.archives/.${deb##*/}.new" "$cache/$suite.archives/${deb##*/}" || true
  done
}

# Ends whatever still runs inside the copies, unbinds everything bound into
# them and removes them: on success, on failure and on interruption alike.
cleanup() {
  local status=$?
  trap - EXIT INT TERM HUP
  local pid dir
  for pid in $(ls /proc | grep -E '^[0-9]+$'); do
    dir=$(readlink "/proc/$pid/root" 2>/dev/null) || continue
    if [ "$dir" = "$root" ] || [ "$dir" = "$testbed" ]; then kill -KILL "$pid" 2>/dev/null || true; fi
  done
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount -R "${mounted[i]}" 2>/dev/null || umount -R -l "${mounted[i]}" || true
  done
  if findmnt -rn -o TARGET | awk -v w="$work" 'index($0, w "/") == 1 { found = 1 } END { exit !found }'; then
    echo "fresh.sh: mounts are left under $work; not removing it" >&2
    status=1
  else
    keep_downloads
    rm -rf "$work"
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# fresh_copy DIR: a copy of the image, entered as a plain chroot. Its root is
# not a mount point, as in many CI containers: tools that need a mount
# namespace of their own (unshare, for Orca in the acceptance suite) cannot
# make one there, and the tests must cope.
fresh_copy() {
  local dir=$1
  cp -a "$image" "$dir"
  rm -f "$dir/.complete"
  cp /etc/resolv.conf "$dir/etc/resolv.conf"
  # No service starts inside the copy while packages install.
  printf '#!/bin/sh\nexit 101\n' >"$dir/usr/sbin/policy-rc.d"
  chmod +x "$dir/usr/sbin/policy-rc.d"
  if [ ! -d "$archives" ]; then
    mkdir -p "$cache/$suite.archives" "$archives/partial"
    find "$cache/$suite.archives" -maxdepth 1 -name '*.deb' -exec cp -l -t "$archives" {} + 2>/dev/null ||
      find "$cache/$suite.archives" -maxdepth 1 -name '*.deb' -exec cp -t "$archives" {} +
  fi
  bind /proc "$dir/proc"
  bind /sys "$dir/sys"
  bind /dev "$dir/dev"
  bind "$archives" "$dir/var/cache/apt/archives"
}

bind() {  # bind SOURCE TARGET
  mkdir -p "$2"
  mount --rbind "$1" "$2"
  mount --make-rslave "$2"
  mounted+=("$2")
}

echo "fresh.sh: $suite, commit ${commit:0:12}: CI=true ./test.sh in a clone, then in the source archive, then autopkgtest, then the apt repository (log: $log)"
# run_suite WHAT DIR LOG [PREPARE]: in the copy, runs PREPARE (sh) and then
# `CI=true ./test.sh` in DIR, as root with a clean environment, into LOG;
# prints the suite's summary, or on failure the tail of LOG and ends the run.
run_suite() {
  local what=$1 dir=$2 log=$3 prepare=${4:-true} status=0 began=$SECONDS
  chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb LANG=C.UTF-8 \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    sh -ec "$prepare; cd $dir && CI=true ./test.sh" >"$log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    echo "fresh.sh: $suite: CI=true ./test.sh in $what FAILED (status $status) after $((SECONDS - began)) s; the log's last lines:"
    tail -n 80 "$log"
    exit "$status"
  fi
  grep -E 'tests passed' "$log" | sed "s/^/fresh.sh: $suite: $what: /"
}

start=$SECONDS
fresh_copy "$root"
git clone -q --no-local --no-checkout "$repo" "$root/src/quorvel"
git -C "$root/src/quorvel" checkout -q "$commit"
run_suite "the clone" /src/quorvel "$log"
# What the reproducibility test could not vary in this chroot, and its verdict.
grep -E '^note: |^PASS: the two builds' "$root/src/quorvel/build/ci/Testing/Temporary/LastTest.log" |
  sed "s/^/fresh.sh: $suite: package_reproducible: /" || true
echo "fresh.sh: $suite: CI=true ./test.sh passed in $((SECONDS - start)) s"

# The .deb that the suite built (tests/package) and the tests of the commit.
debs=("$root"/src/quorvel/build/ci/tests/package/debs/quorvel_*.deb)
[ -e "${debs[0]}" ] || { echo "fresh.sh: the suite left no .deb in build/ci/tests/package/debs"; exit 1; }
(cd "${debs[0]%/*}" && sha256sum ./*.deb) | sed "s/^/fresh.sh: $suite: reproducible: /"

# The suite again, in the commit's source archive unpacked outside git, in
# the system as the first run left it (what it installed stays).
step=$SECONDS
version=$("$repo/release/changelog.sh" -l "$root/src/quorvel/debian/changelog" Upstream)
unpacked=/src/quorvel-$version
"$repo/release/source-archive.sh" "$commit" "$root/src/quorvel-$version.tar.xz"
run_suite "the source archive" "$unpacked" "$work/archive.log" \
  "cd /src && tar -xJf quorvel-$version.tar.xz
   if git -C $unpacked rev-parse --git-dir >/dev/null 2>&1; then echo '$unpacked is inside a git checkout'; exit 1; fi"
# What skipped, and why.
grep -E '^SKIP: ' "$root$unpacked/build/ci/Testing/Temporary/LastTest.log" |
  sed "s/^/fresh.sh: $suite: the source archive: /" || true
sums() { (cd "$1/build/ci/tests/package/debs" && sha256sum ./*.deb ./*.dsc ./*.tar.xz); }
diff <(sums "$root/src/quorvel") <(sums "$root$unpacked") ||
  { echo "fresh.sh: $suite: the package built from the source archive is not the clone's (< clone, > archive)"; exit 1; }
echo "fresh.sh: $suite: CI=true ./test.sh in the source archive passed in $((SECONDS - step)) s; the same package as the clone's"
tests=$work/tests-source
mkdir "$tests"
git -C "$repo" archive "$commit" | tar -x -C "$tests"
step=$SECONDS
fresh_copy "$testbed"
status=0
autopkgtest --output-dir "$work/autopkgtest" --setup-commands 'apt-get update -qq' \
  "${debs[@]}" "$tests/" -- chroot "$testbed" >"$work/autopkgtest.log" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  echo "fresh.sh: $suite: autopkgtest FAILED (status $status) after $((SECONDS - step)) s; its log's last lines:"
  tail -n 80 "$work/autopkgtest.log"
  exit "$status"
fi
# What each test saw (pytest's line for each test of the identity and
# acceptance suites, its skips and totals, and whether Orca had a PID
# namespace of its own), then autopkgtest's summary.
grep -E '^ *note: | (PASSED|SKIPPED|FAILED|ERROR) +\[|^SKIPPED |^=+ .*[0-9]+ (passed|failed|skipped)' "$work/autopkgtest.log" |
  sed "s/^ */fresh.sh: $suite: autopkgtest: /"
sed -n '/@@@@@@@@@@@@@@@@@@@@ summary$/,$p' "$work/autopkgtest.log" | sed 1d | grep -v '^autopkgtest \[' |
  sed "s/^/fresh.sh: $suite: autopkgtest: /"
echo "fresh.sh: $suite: autopkgtest passed in $((SECONDS - step)) s"

# The apt repository, from the commit's tests, with the package of the clone.
step=$SECONDS
status=0
"$tests/tests/apt/repository_test.sh" --suite "$suite" --image "$image" --mirror "$mirror" \
  --debs "${debs[0]%/*}" --build-root "$root" --source /src/quorvel --archives "$archives" \
  >"$work/apt.log" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  echo "fresh.sh: $suite: the apt repository's test FAILED (status $status) after $((SECONDS - step)) s; its log's last lines:"
  tail -n 80 "$work/apt.log"
  exit "$status"
fi
sed "s/^repository_test: $suite: /fresh.sh: $suite: apt: /" "$work/apt.log"
echo "fresh.sh: $suite: the apt repository's test passed in $((SECONDS - step)) s"
echo "fresh.sh: $suite passed in $((SECONDS - start)) s"
