#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Tests the release's apt repository as Debian users meet it, in fresh
# copies of a minbase image of a Debian release (tools/fresh.sh calls it):
#  1. the release's apt step (packaging/apt/publish.sh, with a throw-away
#     key, tests/release/throwaway_keys.sh) makes the repository of DEBS's
#     version; dscverify accepts its signed .dsc with the release's keyring,
#     and refuses one signed by another key;
#  2. nginx serves it over http on a free port of 127.0.0.1, from the
#     configuration that the project ships (packaging/apt/nginx.conf, with
#     only the lines marked "<-" changed); beside it, the same repository
#     signed with another key, and one whose Packages changed after it was
#     signed;
#  3. in a fresh copy of the image, with the release's keyring in
#     /usr/share/keyrings and its quorvel.sources in sources.list.d (the
#     README's steps): apt refuses each of the two bad ones with its own
#     error, and installs nothing; then installs the version from the
#     release's repository;
#  4. piuparts installs that version from the repository, upgrades it to the
#     next version's .deb, removes and purges it, and finds nothing wrong;
#  5. the next version is published with --apt-from the first repository
#     (packaging/apt/make-repo.sh refuses a previous repository whose lists
#     were changed, or that another key signed); its lists hold both
#     versions, and `apt upgrade` moves the installed package to it.
# The next version is a test-only changelog entry put on top of a copy of
# SOURCE, built with dpkg-buildpackage -b in BUILD_ROOT (a chroot with the
# build dependencies, as tools/fresh.sh's first step leaves it), or the
# .deb of --next-deb.
# apt's own lines (its errors, the install and the upgrade) are printed.
# Usage: tests/apt/repository_test.sh --suite SUITE --image DIR --mirror URL
#          --debs DIR {--build-root DIR --source PATH | --next-deb DEB}
#          [--archives DIR]
# DEBS holds quorvel_<version>_<arch>.deb and the source package (.dsc,
# .orig.tar.xz, .debian.tar.xz), as packaging/build-deb.sh leaves them (the
# version with its Debian revision, 1.0.0-1; the upstream tarball named by
# its upstream part, quorvel_1.0.0.orig.tar.xz); PATH is the
# source tree inside BUILD_ROOT; ARCHIVES, downloaded .debs that the copies
# may take (apt checks each; nothing is added to it).
# Needs root, nginx, gpg, gpgv, dscverify (devscripts), piuparts and
# apt-ftparchive (apt-utils).
# Exit status 0 when every check passes, 1 when one fails, 2 on a wrong
# usage. Its last line says what was proved.
set -euo pipefail
me=repository_test
usage() {
  echo "usage: tests/apt/repository_test.sh --suite SUITE --image DIR --mirror URL --debs DIR" >&2
  echo "         {--build-root DIR --source PATH | --next-deb DEB} [--archives DIR]" >&2
  exit 2
}
suite="" image="" mirror="" debs="" build_root="" source="" next_deb="" archives=""
while [ $# -gt 0 ]; do
  [ $# -ge 2 ] || usage
  case $1 in
    --suite) suite=$2 ;;
    --image) image=$2 ;;
    --mirror) mirror=$2 ;;
    --debs) debs=$2 ;;
    --build-root) build_root=$2 ;;
    --source) source=$2 ;;
    --next-deb) next_deb=$(realpath -e -- "$2") ;;
    --archives) archives=$2 ;;
    *) usage ;;
  esac
  shift 2
done
[ -n "$suite" ] && [ -d "$image" ] && [ -n "$mirror" ] && [ -d "$debs" ] || usage
{ [ -n "$next_deb" ] && [ -z "$build_root" ]; } || { [ -z "$next_deb" ] && [ -d "$build_root" ] && [ -n "$source" ]; } || usage
for tool in nginx gpg gpgv dscverify piuparts apt-ftparchive; do
  command -v "$tool" >/dev/null || { echo "$me: $tool is missing (tools/setup.sh installs it)" >&2; exit 2; }
done
top=$(cd "$(dirname "$0")/../.." && pwd)
say() { echo "$me: $suite: $*"; }
fail() { echo "$me: $suite: FAIL: $*"; exit 1; }
apt_lines() { sed "s/^/$me: $suite:   $1: /"; }
# shown WHAT PATTERN FILE: FILE's lines that match PATTERN (grep -E), as
# apt_lines prints them; none is no failure.
shown() { { grep -E "$2" "$3" || true; } | apt_lines "$1"; }

work=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-apt-$suite.XXXXXX")
chmod 0755 "$work"  # nginx's workers (nobody) read the site in it
mounted=()
nginx_pid=""
cleanup() {
  local status=$? pid dir i
  trap - EXIT INT TERM HUP
  if [ -n "$nginx_pid" ]; then
    kill -TERM "$nginx_pid" 2>/dev/null || true
    timeout 20 tail --pid="$nginx_pid" -f /dev/null || kill -KILL "$nginx_pid" 2>/dev/null || true
  fi
  for pid in /proc/[0-9]*; do
    pid=${pid#/proc/}
    dir=$(readlink "/proc/$pid/root" 2>/dev/null) || continue
    case $dir in "$work"/*) kill -KILL "$pid" 2>/dev/null || true ;; esac
  done
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount -R "${mounted[i]}" 2>/dev/null || umount -R -l "${mounted[i]}" || true
  done
  if findmnt -rn -o TARGET | awk -v w="$work" 'index($0, w "/") == 1 { found = 1 } END { exit !found }'; then
    echo "$me: mounts are left under $work; not removing it" >&2
    status=1
  else
    gpgconf --homedir "$work/gnupg" --kill all 2>/dev/null || true
    rm -rf "$work"
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

bind() {  # bind SOURCE TARGET
  mkdir -p "$2"
  mount --rbind "$1" "$2"
  mount --make-rslave "$2"
  mounted+=("$2")
}
# fresh_copy DIR: a copy of the image (no service starts in it), with the
# downloaded .debs to take from.
fresh_copy() {
  cp -a "$image" "$1"
  rm -f "$1/.complete"
  cp /etc/resolv.conf "$1/etc/resolv.conf"
  printf '#!/bin/sh\nexit 101\n' >"$1/usr/sbin/policy-rc.d"
  chmod +x "$1/usr/sbin/policy-rc.d"
  if [ -n "$archives" ]; then
    find "$archives" -maxdepth 1 -name '*.deb' ! -name 'quorvel*' -exec cp -l -t "$1/var/cache/apt/archives" {} + 2>/dev/null ||
      find "$archives" -maxdepth 1 -name '*.deb' ! -name 'quorvel*' -exec cp -t "$1/var/cache/apt/archives" {} +
  fi
}
# inside ROOT COMMAND...: COMMAND in the chroot ROOT, as root with a clean
# environment; every apt command has a deadline.
inside() {
  local root=$1
  shift
  timeout 900 chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"
}

# The release's version and files.
deb=$(find "$debs" -maxdepth 1 -name 'quorvel_*.deb' | head -n 1)
[ -n "$deb" ] || fail "$debs holds no quorvel_*.deb"
version=$(dpkg-deb -f "$deb" Version)
dsc=$debs/quorvel_$version.dsc
tarballs=("$debs/quorvel_${version%-*}.orig.tar.xz" "$debs/quorvel_$version.debian.tar.xz")
for file in "$dsc" "${tarballs[@]}"; do
  [ -f "$file" ] || fail "$debs lacks $(basename "$file") (the source package)"
done
say "quorvel $version, in fresh copies of $image"

# nginx, from the shipped configuration, serving $site/apt/ at /apt/.
site=$work/site
mkdir -p "$site/apt"
mkdir -p "$work/nginx"
port=""
for _ in 1 2 3 4 5; do
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  conf=$work/nginx/quorvel-apt.conf
  sed -e "s|^\( *\)listen 80;|\1listen 127.0.0.1:$port;|" -e "s|alias /var/www/quorvel-apt/;|alias $site/apt/;|" \
    "$top/packaging/apt/nginx.conf" >"$conf"
  [ "$(diff "$top/packaging/apt/nginx.conf" "$conf" | grep -c '^>')" -eq 2 ] ||
    fail "packaging/apt/nginx.conf has not one listen 80 and one alias /var/www/quorvel-apt/ to change"
  printf 'worker_processes 1;\nevents { worker_connections 64; }\nhttp {\n    access_log %s;\n    include %s;\n}\n' \
    "$work/nginx/access.log" "$conf" >"$work/nginx/nginx.conf"
  nginx -p "$work/nginx/" -c "$work/nginx/nginx.conf" -e stderr \
    -g "daemon off; pid $work/nginx/nginx.pid; error_log stderr;" >"$work/nginx/server.log" 2>&1 &
  nginx_pid=$!
  for _ in $(seq 100); do
    kill -0 "$nginx_pid" 2>/dev/null || break
    if python3 -c "import socket, sys; socket.create_connection(('127.0.0.1', $port), timeout=1)" 2>/dev/null; then break; fi
    sleep 0.1
  done
  kill -0 "$nginx_pid" 2>/dev/null && break
  wait "$nginx_pid" || true
  nginx_pid=""
  grep -q 'in use' "$work/nginx/server.log" || { cat "$work/nginx/server.log"; fail "nginx did not start"; }
done
[ -n "$nginx_pid" ] || fail "nginx found its port taken five times"
url=http://127.0.0.1:$port/apt/
say "nginx serves $site/apt/ at $url (packaging/apt/nginx.conf, its listen and alias lines changed)"

# 1. The release's repository and signed .dsc, with a throw-away key.
"$top/tests/release/throwaway_keys.sh" "$work/keys" >/dev/null
export GNUPGHOME=$work/gnupg
mkdir -m 0700 "$GNUPGHOME"
gpg --batch --quiet --import "$work/keys/openpgp-secret.asc" "$work/keys/other-openpgp-secret.asc" 2>/dev/null
fingerprint() { gpg --batch --with-colons --show-keys "$1" | awk -F: '/^fpr:/ { print $10; exit }'; }
signer=$(fingerprint "$work/keys/openpgp-secret.asc")
other=$(fingerprint "$work/keys/other-openpgp-secret.asc")
release=$work/release
mkdir -p "$release"
cp "$deb" "$dsc" "${tarballs[@]}" "$release/"
epoch=$(stat -c %Y "$deb")
"$top/packaging/apt/publish.sh" --out "$release" --epoch "$epoch" --url "$url" \
  --openpgp-key "$work/keys/openpgp-secret.asc" "$release/$(basename "$deb")" "$release/quorvel_$version.dsc" |
  sed "s/^/$me: $suite: /"
keyring=$release/quorvel-archive-keyring.pgp
[ "$(gpg --batch --with-colons --show-keys "$keyring" | awk -F: '/^fpr:/ { print $10 }')" = "$signer" ] ||
  fail "quorvel-archive-keyring.pgp is not the release's key $signer alone"
for signed in InRelease Release.gpg; do
  if [ $signed = InRelease ]; then
    gpgv --keyring "$keyring" --output "$work/release-text" "$release/apt/dists/stable/InRelease" 2>"$work/gpgv.log" &&
      cmp -s "$work/release-text" "$release/apt/dists/stable/Release"
  else
    gpgv --keyring "$keyring" "$release/apt/dists/stable/Release.gpg" "$release/apt/dists/stable/Release" 2>"$work/gpgv.log"
  fi || { cat "$work/gpgv.log"; fail "the release's $signed is not a good signature of its Release by the release's key"; }
done
dscverify --keyring "$keyring" "$release/quorvel_$version.dsc" >"$work/dscverify.log" 2>&1 ||
  { cat "$work/dscverify.log"; fail "dscverify refuses the release's signed .dsc"; }
apt_lines dscverify <"$work/dscverify.log"
gpgv --keyring "$keyring" --output "$work/dsc-text" "$release/quorvel_$version.dsc" 2>/dev/null &&
  cmp -s "$work/dsc-text" "$dsc" || fail "the signed .dsc does not sign exactly the built one"
mkdir "$work/other-dsc"
cp "$dsc" "${tarballs[@]}" "$work/other-dsc/"
gpg --batch --quiet --local-user "$other" --clearsign --output "$work/other-dsc/signed" "$work/other-dsc/quorvel_$version.dsc"
mv "$work/other-dsc/signed" "$work/other-dsc/quorvel_$version.dsc"
if dscverify --keyring "$keyring" "$work/other-dsc/quorvel_$version.dsc" >"$work/dscverify-other.log" 2>&1; then
  fail "dscverify accepts a .dsc signed by another key"
fi
shown "dscverify, signed by another key" 'signature|FAILED' "$work/dscverify-other.log"

# The two bad ones, each served in turn at the release's address, as a
# server or a proxy on the way could: the same repository signed with
# another key, and the release's with its Packages changed after signing.
mkdir "$work/other" "$work/changed"
"$top/packaging/apt/make-repo.sh" --out "$work/other" --epoch "$epoch" --url "$url" --signer "$other" "$deb" >/dev/null
cp -a "$release/apt" "$work/changed/apt"
packages=$work/changed/apt/dists/stable/main/binary-amd64/Packages
grep -q '^Description: .*Sallen-Key' "$packages" || fail "the Packages list has no Description to change"
sed -i 's/^\(Description: .*\)Sallen-Key/\1Sallen-Kex/' "$packages"
xz -9 -T1 -c "$packages" >"$packages.xz"


# serve DIR: DIR's apt/ is what the address serves now.
serve() {
  rm -rf "$site/apt.new" && cp -a "$1" "$site/apt.new"
  chmod -R a+rX "$site/apt.new"
  rm -rf "$site/apt" && mv "$site/apt.new" "$site/apt"
}
installed() { inside "$bed" dpkg-query -W -f '${Status} ${Version}' quorvel 2>/dev/null | sed -n 's/^install ok installed //p'; }

# 3. A fresh system, set up as the README says.
bed=$work/bed
fresh_copy "$bed"
bind /proc "$bed/proc"
bind /sys "$bed/sys"
bind /dev "$bed/dev"
install -m 0644 "$keyring" "$bed/usr/share/keyrings/quorvel-archive-keyring.pgp"
install -m 0644 "$release/quorvel.sources" "$bed/etc/apt/sources.list.d/quorvel.sources"
grep -qx "URIs: $url" "$bed/etc/apt/sources.list.d/quorvel.sources" || fail "quorvel.sources does not name $url"
# refused WHAT DIR PATTERN: with DIR served, `apt update` fails with apt's
# error PATTERN, and `apt install quorvel` installs nothing.
refused() {
  local what=$1 status=0
  serve "$2"
  rm -rf "$bed/var/lib/apt/lists" && mkdir -p "$bed/var/lib/apt/lists/partial"
  inside "$bed" apt-get update >"$work/update.log" 2>&1 || status=$?
  shown "$what: apt-get update (exit $status)" '^(W|E|Err):' "$work/update.log"
  grep -Eq "$3" "$work/update.log" || { cat "$work/update.log"; fail "$what: apt's error is not the one expected ($3)"; }
  [ "$status" -ne 0 ] || fail "$what: apt-get update ends with status 0"
  status=0
  inside "$bed" apt-get install -y quorvel >"$work/install.log" 2>&1 || status=$?
  shown "$what: apt-get install quorvel (exit $status)" '^E:' "$work/install.log"
  [ "$status" -ne 0 ] && [ -z "$(installed)" ] || fail "$what: quorvel was installed"
  ! ls "$bed"/var/cache/apt/archives/quorvel_* >/dev/null 2>&1 || fail "$what: apt downloaded a quorvel package"
}
refused "signed with another key" "$work/other/apt" "NO_PUBKEY ${other: -16}|Missing key $other"
refused "Packages changed after signing" "$work/changed/apt" "Hash Sum mismatch|unexpected size"

serve "$release/apt"
rm -rf "$bed/var/lib/apt/lists" && mkdir -p "$bed/var/lib/apt/lists/partial"
inside "$bed" apt-get update >"$work/update.log" 2>&1 || { cat "$work/update.log"; fail "apt-get update fails on the release's repository"; }
shown "apt-get update" "127\.0\.0\.1:$port" "$work/update.log"
! grep -E '^(W|E):' "$work/update.log" || fail "apt-get update warns on the release's repository"
inside "$bed" apt-get install -y quorvel >"$work/install.log" 2>&1 || { tail -n 30 "$work/install.log"; fail "apt-get install quorvel fails"; }
shown "apt-get install quorvel" '^(Get:.*127\.0\.0\.1|Unpacking quorvel|Setting up quorvel)' "$work/install.log"
[ "$(installed)" = "$version" ] || fail "apt installed quorvel $(installed), not $version"
say "apt installed quorvel $version from the repository"

# The next version: a test-only entry on top of a copy of the source.
if [ -z "$next_deb" ]; then
  next_version=$version.1
  rm -rf "$build_root/src/quorvel-next"
  mkdir -p "$build_root/src/quorvel-next"
  git -C "$build_root$source" archive HEAD | tar -x -C "$build_root/src/quorvel-next"
  { printf 'quorvel (%s) unstable; urgency=medium\n\n  * A test release, published over %s to test the upgrade.\n\n -- The Quorvel developers <developers@quorvel.org>  %s\n\n' \
      "$next_version" "$version" "$(LC_ALL=C date -u -R)"
    cat "$build_root/src/quorvel-next/debian/changelog"; } >"$work/changelog"
  cp "$work/changelog" "$build_root/src/quorvel-next/debian/changelog"
  began=$SECONDS
  inside "$build_root" sh -ec 'cd /src/quorvel-next && dpkg-buildpackage -b --no-sign' >"$work/next-build.log" 2>&1 ||
    { tail -n 40 "$work/next-build.log"; fail "the next version's package could not be built"; }
  next_deb=$(find "$build_root/src" -maxdepth 1 -name "quorvel_${next_version}_*.deb" | head -n 1)
  [ -n "$next_deb" ] || fail "dpkg-buildpackage left no quorvel_${next_version}_*.deb"
  say "the next version, $next_version (a test-only changelog entry), built in $((SECONDS - began)) s"
fi
next_version=$(dpkg-deb -f "$next_deb" Version)
dpkg --compare-versions "$next_version" gt "$version" || fail "$next_deb is not newer than $version"

# 4. piuparts: install from the repository, upgrade to the next .deb.
piu=$work/piuparts-base
fresh_copy "$piu"
install -m 0644 "$keyring" "$piu/usr/share/keyrings/quorvel-archive-keyring.pgp"
mkdir -p "$work/piuparts-tmp"
began=$SECONDS
status=0
# Trixie's debconf leaves its folder tmp.ci/ in /var/cache/debconf, whose
# other files bookworm's piuparts 1.1.7 ignores already (newer ones ignore
# it too).
timeout 1800 piuparts --ignore /var/cache/debconf/tmp.ci/ --existing-chroot "$piu" --distribution "$suite" --mirror "$mirror" \
  --extra-repo "deb [signed-by=/usr/share/keyrings/quorvel-archive-keyring.pgp] $url stable main" \
  --tmpdir "$work/piuparts-tmp" --log-file "$work/piuparts.log" "$next_deb" >/dev/null 2>&1 || status=$?
shown piuparts 'Installation of|Upgrade|upgrade test|PASS|FAIL|ERROR' "$work/piuparts.log"
[ "$status" -eq 0 ] || { tail -n 40 "$work/piuparts.log"; fail "piuparts fails (status $status)"; }
shown "piuparts, its apt and dpkg" "^ *(Get:.*127\.0\.0\.1|Unpacking quorvel|Setting up quorvel)" "$work/piuparts.log"
grep -Eq "^ *Get:.*127\.0\.0\.1.* quorvel .* $version " "$work/piuparts.log" ||
  fail "piuparts did not install $version from the repository (its log has no apt download of it)"
say "piuparts passed in $((SECONDS - began)) s: install of $version from the repository, upgrade to $next_version, removal, purge"

# 5. The next version published with --apt-from the release's repository.
next=$work/next
mkdir "$next"
"$top/packaging/apt/make-repo.sh" --out "$next" --epoch "$(date +%s)" --url "$url" --from "$release/apt" \
  --signer "$signer" "$next_deb" | sed "s/^/$me: $suite: /"
# It refuses a previous repository that another key signed, or whose lists
# changed after signing.
for bad in other changed; do
  mkdir "$work/refused-$bad"
  if "$top/packaging/apt/make-repo.sh" --out "$work/refused-$bad" --epoch "$epoch" --from "$work/$bad/apt" \
      --signer "$signer" "$next_deb" >/dev/null 2>"$work/refused.log"; then
    fail "make-repo.sh took --from the repository $bad"
  fi
  apt_lines "make-repo.sh --from the repository $bad" <"$work/refused.log"
done
listed=$(grep -c '^Version: ' "$next/apt/dists/stable/main/binary-amd64/Packages")
[ "$listed" -eq 2 ] || fail "the next repository's Packages lists $listed versions, not 2"
cmp -s "$next/apt/pool/main/q/quorvel/$(basename "$deb")" "$deb" || fail "the next repository lost $version's .deb"
serve "$next/apt"
inside "$bed" apt-get update >"$work/update.log" 2>&1 || { cat "$work/update.log"; fail "apt-get update fails on the next repository"; }
inside "$bed" apt-cache madison quorvel | apt_lines "apt-cache madison quorvel"
[ "$(inside "$bed" apt-cache madison quorvel | grep -cF "127.0.0.1:$port/apt stable/main")" -eq 2 ] || fail "apt sees not both versions in the repository"
inside "$bed" apt-get upgrade -y >"$work/upgrade.log" 2>&1 || { tail -n 30 "$work/upgrade.log"; fail "apt-get upgrade fails"; }
shown "apt-get upgrade" '^(Get:.*127\.0\.0\.1|Unpacking quorvel|Setting up quorvel)|upgraded,' "$work/upgrade.log"
[ "$(installed)" = "$next_version" ] || fail "apt upgrade left quorvel $(installed), not $next_version"
say "PASS: apt refused the repository signed with another key and the one changed after signing, installing nothing; installed $version from the release's signed repository over nginx, and apt upgrade moved it to $next_version published with --apt-from; piuparts' upgrade test passed; dscverify checked the signed .dsc"
