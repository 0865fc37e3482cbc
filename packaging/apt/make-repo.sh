#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Makes Quorvel's signed apt repository with apt-ftparchive (apt-utils), in
# OUT (a folder that exists):
#   OUT/apt/pool/main/<initial>/<package>/<file>.deb   every version published;
#   OUT/apt/dists/stable/main/binary-<arch>/Packages, Packages.xz
#                                       the list of them, each version;
#   OUT/apt/dists/stable/Release, InRelease, Release.gpg
#                                       the suite's index of those lists,
#                                       clear-signed and detached-signed;
#   OUT/quorvel-archive-keyring.pgp     the signing key's certificate, a
#                                       binary keyring (gpg --export), for
#                                       apt's Signed-By;
#   OUT/quorvel.sources                 the deb822 entry that names URL,
#                                       the suite, the component and the
#                                       keyring in /usr/share/keyrings.
# Both signatures are checked with that keyring before anything is written.
# Every file but the signatures is a function of the inputs alone: the .debs
# in a fixed order, the Release's Date from EPOCH (the release's changelog
# time), no Valid-Until, xz single-threaded.
# --from APT_DIR, the previous release's apt/, adds the versions it holds:
# its InRelease must carry a good signature by the key that signs this one
# (the keyring written to OUT), its Packages lists must be those its Release
# names, and each .deb the one its Packages list names (sha256); a file of
# the same name as one of DEB with other bytes fails (apt would refuse a
# version whose file changed).
# Signing: --signer FPR, a key of the caller's keyring (GNUPGHOME; its
# passphrase through QUORVEL_GPG_PASSPHRASE_FILE, the file's first line);
# or --signatures-from RELEASE_DIR, for a rebuild: RELEASE_DIR's keyring is
# taken, and its InRelease and Release.gpg once they are good signatures by
# it of exactly the rebuilt Release.
# Usage: packaging/apt/make-repo.sh --out OUT --epoch SECONDS [--url URL]
#          [--from APT_DIR] {--signer FPR | --signatures-from RELEASE_DIR} DEB...
# URL defaults to https://quorvel.org/apt/.
# Exit status 0 when the repository is made; 1 when a check or a tool
# fails (nothing is left in OUT then); 2 on a wrong usage.
set -euo pipefail
me=make-repo.sh
usage() {
  echo "usage: packaging/apt/make-repo.sh --out OUT --epoch SECONDS [--url URL] [--from APT_DIR]" >&2
  echo "         {--signer FPR | --signatures-from RELEASE_DIR} DEB..." >&2
  exit 2
}
fail() { echo "$me: $*" >&2; exit 1; }
out="" epoch="" url=https://quorvel.org/apt/ from="" signer="" signatures_from=""
while [ $# -gt 0 ]; do
  case $1 in
    --out|--epoch|--url|--from|--signer|--signatures-from) [ $# -ge 2 ] || usage ;;&
    --out) out=$2; shift 2 ;;
    --epoch) epoch=$2; shift 2 ;;
    --url) url=$2; shift 2 ;;
    --from) from=$(realpath -e -- "$2") || usage; shift 2 ;;
    --signer) signer=$2; shift 2 ;;
    --signatures-from) signatures_from=$(realpath -e -- "$2") || usage; shift 2 ;;
    -*) usage ;;
    *) break ;;
  esac
done
[ $# -ge 1 ] && [ -d "$out" ] && [[ $epoch =~ ^[0-9]+$ ]] || usage
{ [ -n "$signer" ] && [ -z "$signatures_from" ]; } || { [ -z "$signer" ] && [ -n "$signatures_from" ]; } || usage
[ ! -e "$out/apt" ] || fail "$out/apt is there already"
suite=stable component=main
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
repo=$work/apt
mkdir -p "$repo/pool" "$repo/dists/$suite"

# The key's certificate.
keyring=$work/quorvel-archive-keyring.pgp
if [ -n "$signer" ]; then
  gpg --batch --quiet --no-tty --export-options export-minimal --export "$signer" >"$keyring" 2>"$work/gpg.log" &&
    [ -s "$keyring" ] || { cat "$work/gpg.log" >&2; fail "no OpenPGP key $signer in the keyring"; }
else
  cp "$signatures_from/quorvel-archive-keyring.pgp" "$keyring" 2>/dev/null ||
    fail "$signatures_from has no quorvel-archive-keyring.pgp"
fi
# good_text SIGNED OUTPUT: the text that SIGNED, a clear-signed file, signs
# with a good signature by the keyring's key.
good_text() {
  gpgv --keyring "$keyring" --output "$2" "$1" 2>"$work/gpgv.log" ||
    { sed 's/^/  /' "$work/gpgv.log" >&2; return 1; }
}
sha256() { sha256sum <"$1" | cut -d ' ' -f 1; }

# pool_path DEB: where the .deb goes, as Debian's archive lays its pool out.
pool_path() {
  local package
  package=$(dpkg-deb -f "$1" Package) || fail "$1 is not a Debian package"
  echo "pool/$component/${package:0:1}/$package/$(basename "$1")"
}
# The previous repository's .debs, each checked against its signed lists.
if [ -n "$from" ]; then
  previous=$from/dists/$suite
  good_text "$previous/InRelease" "$work/previous-release" ||
    fail "$previous/InRelease carries no good signature by the key that signs this release"
  mapfile -t lists < <(awk '/^SHA256:/ { on = 1; next } /^[^ ]/ { on = 0 } on && $3 ~ /\/binary-[^\/]+\/Packages$/ { print $1, $3 }' \
    "$work/previous-release")
  [ ${#lists[@]} -gt 0 ] || fail "$previous/InRelease names no Packages list"
  for entry in "${lists[@]}"; do
    read -r digest list <<<"$entry"
    [ -f "$previous/$list" ] && [ "$(sha256 "$previous/$list")" = "$digest" ] ||
      fail "$previous/$list is not the list that its signed Release names"
    while read -r digest file; do
      [[ $file =~ ^pool/[A-Za-z0-9._+/-]+\.deb$ ]] && [[ $file != *..* ]] || fail "$previous/$list names a file outside the pool: $file"
      [ -f "$from/$file" ] && [ "$(sha256 "$from/$file")" = "$digest" ] ||
        fail "$from/$file is not the file that the signed $list names"
      mkdir -p "$repo/${file%/*}"
      [ -e "$repo/$file" ] || cp "$from/$file" "$repo/$file"
    done < <(awk '/^Filename: / { f = $2 } /^SHA256: / { s = $2 } /^$/ { if (f != "") print s, f; f = s = "" }
                  END { if (f != "") print s, f }' "$previous/$list")
  done
fi
for deb in "$@"; do
  file=$(pool_path "$deb")
  if [ -e "$repo/$file" ]; then
    cmp -s "$deb" "$repo/$file" || fail "$from holds $file with other bytes than $deb: a published version is never changed"
  else
    mkdir -p "$repo/${file%/*}"
    cp "$deb" "$repo/$file"
  fi
done

# The lists: one Packages of each architecture, its stanzas in the order of
# the files' names (package, then version, then architecture), each made by
# apt-ftparchive from a folder that holds that file alone.
mapfile -t pool < <(cd "$repo" && find pool -name '*.deb' -type f | LC_ALL=C sort -t _ -k1,1 -k2,2V -k3,3)
declare -A archs=()
for file in "${pool[@]}"; do archs[$(dpkg-deb -f "$repo/$file" Architecture)]=1; done
[ -z "${archs[all]:-}" ] || [ ${#archs[@]} -gt 1 ] || archs[$(dpkg --print-architecture)]=1
mapfile -t arch_list < <(printf '%s\n' "${!archs[@]}" | grep -vx all | LC_ALL=C sort)
for arch in "${arch_list[@]}"; do
  list_dir=$repo/dists/$suite/$component/binary-$arch
  mkdir -p "$list_dir"
  : >"$list_dir/Packages"
  for file in "${pool[@]}"; do
    case $(dpkg-deb -f "$repo/$file" Architecture) in "$arch"|all) ;; *) continue ;; esac
    rm -rf "$work/one" && mkdir -p "$work/one/${file%/*}"
    ln "$repo/$file" "$work/one/$file"
    [ ! -s "$list_dir/Packages" ] || echo >>"$list_dir/Packages"
    (cd "$work/one" && apt-ftparchive packages pool) | sed '/^$/d' >>"$list_dir/Packages" ||
      fail "apt-ftparchive cannot read $file"
  done
  xz -9 -T1 -c "$list_dir/Packages" >"$list_dir/Packages.xz"
done
LC_ALL=C date -u -d "@$epoch" '+%a, %d %b %Y %H:%M:%S UTC' >"$work/date"
release=$repo/dists/$suite/Release
(cd "$repo/dists/$suite" && apt-ftparchive \
  -o APT::FTPArchive::Release::Origin=Quorvel \
  -o APT::FTPArchive::Release::Label=Quorvel \
  -o APT::FTPArchive::Release::Suite=$suite \
  -o APT::FTPArchive::Release::Codename=$suite \
  -o "APT::FTPArchive::Release::Date=$(cat "$work/date")" \
  -o "APT::FTPArchive::Release::Architectures=${arch_list[*]}" \
  -o APT::FTPArchive::Release::Components=$component \
  -o "APT::FTPArchive::Release::Description=Quorvel, the Sallen-Key low-pass filter designer" \
  release .) >"$work/Release" || fail "apt-ftparchive cannot write the Release file"
mv "$work/Release" "$release"

# The signatures.
if [ -n "$signer" ]; then
  passphrase=()
  [ -z "${QUORVEL_GPG_PASSPHRASE_FILE:-}" ] ||
    passphrase=(--pinentry-mode loopback --passphrase-file "$QUORVEL_GPG_PASSPHRASE_FILE")
  gpg --batch --quiet --no-tty "${passphrase[@]}" --local-user "$signer" --digest-algo SHA512 \
    --clearsign --output "$repo/dists/$suite/InRelease" "$release" 2>"$work/gpg.log" &&
  gpg --batch --quiet --no-tty "${passphrase[@]}" --local-user "$signer" --digest-algo SHA512 \
    --armor --detach-sign --output "$release.gpg" "$release" 2>>"$work/gpg.log" ||
    { cat "$work/gpg.log" >&2; fail "gpg could not sign the Release file with $signer"; }
else
  published=$signatures_from/apt/dists/$suite
  good_text "$published/InRelease" "$work/published-release" ||
    fail "$published/InRelease carries no good signature by $signatures_from's keyring"
  cmp -s "$work/published-release" "$release" ||
    fail "$published/InRelease signs another Release than the rebuilt one"
  gpgv --keyring "$keyring" "$published/Release.gpg" "$release" 2>"$work/gpgv.log" ||
    { sed 's/^/  /' "$work/gpgv.log" >&2; fail "$published/Release.gpg is not a good signature of the rebuilt Release"; }
  cp "$published/InRelease" "$published/Release.gpg" "$repo/dists/$suite/"
fi
# Both signatures are good ones by the keyring that is given out with them.
good_text "$repo/dists/$suite/InRelease" "$work/signed-release" && cmp -s "$work/signed-release" "$release" &&
  gpgv --keyring "$keyring" "$release.gpg" "$release" 2>"$work/gpgv.log" ||
  { sed 's/^/  /' "$work/gpgv.log" >&2; fail "InRelease or Release.gpg is not a good signature of Release by quorvel-archive-keyring.pgp"; }
printf 'Types: deb\nURIs: %s\nSuites: %s\nComponents: %s\nSigned-By: /usr/share/keyrings/quorvel-archive-keyring.pgp\n' \
  "$url" "$suite" "$component" >"$work/quorvel.sources"

mv "$repo" "$out/apt"
mv "$keyring" "$work/quorvel.sources" "$out/"
echo "$me: apt/ of ${#pool[@]} package file(s), suite $suite, component $component: $(
  for file in "${pool[@]}"; do basename "$file"; done | tr '\n' ' ')"
