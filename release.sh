#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Makes the release of the current commit in one folder,
# dist/quorvel-<version>/ (the upstream version of debian/changelog's
# newest entry, release/changelog.sh, which is also the build's):
#   the Debian package, its source package (.dsc, .orig.tar.xz, which is
#   quorvel-<version>.tar.xz byte for byte, and .debian.tar.xz), the Windows
#   setup and zip, the web zip, a CycloneDX bill of materials for each of the
#   three downloads (the table below, taken from the build trees, each with
#   the sha256 of its download added), quorvel-<version>.tar.xz, the commit's
#   files (release/source-archive.sh), and quorvel-<version>-NOTES.md, the
#   release notes (debian/changelog's entry);
#   third-party-source/: Debian's source packages of the parts of others
#   whose licences ask for their source to be given with the object code
#   (qt6-base, GPL-3.0, at the version of the installed qt6-base-dev, which
#   the Windows program holds; nsis, whose LZMA decoder, CPL-1.0, is in the
#   setup), through apt-get source, which checks them against the signed
#   archive; a package that the mirror cannot give stops the release;
#   SHA256SUMS-contents: the sha256 of every file inside the downloads, by
#   its name as it unpacks in the folder (the zips into their folders, the
#   setup by 7-Zip into quorvel-<version>-windows-x64-setup/, the .deb's
#   files under quorvel_<debver>_<arch>/): the installed quorvel.exe and the
#   page's files are checked against it;
#   SHA256SUMS: the sha256 of every other file, by its name relative to the
#   folder, as `sha256sum -c SHA256SUMS` checks them there;
#   with an OpenPGP key, SHA256SUMS.asc, its detached signature, and
#   quorvel-<version>-signing-key.asc, the key's certificate (public part).
# With an Authenticode key (a PKCS#12 file), quorvel.exe (before it goes into
# the zip and the setup), the uninstaller inside the setup and the setup are
# signed (packaging/windows/authenticode.sh), in the Windows build tree's
# target windows_signed. The keys are the publisher's: files or variables
# that the publisher names, never the repository's. Without them the
# release is made all the same, and says that it is unsigned and what to
# pass.
# Each bill of materials must pass CycloneDX's own validator
# (tests/notices/validate_bom.js), or no release is made.
# winget/: the winget manifest of the setup (packaging/winget/make_manifest.py),
# checked against winget's schemas before the release is written.
# The keys are tried first, before anything is built or written: an OpenPGP
# key that cannot sign (a wrong passphrase, an expired key), a PKCS#12 file
# that its password does not open, or that holds no key with its
# code-signing certificate, fails at once.
# The folder is assembled in dist/quorvel-<version>.partial and checked by
# release/verify-release.sh under its own name, in dist/.quorvel-<version>.check/
# (--key, --signer, --ca, --version: the keys' public parts); only a folder
# that passes (or, with no OpenPGP key, is found whole but unauthenticated:
# status 3) replaces dist/quorvel-<version>/. A failed check leaves dist/ as
# it was. The folder's files are then printed with their sizes in bytes.
# A tree with changes that are not committed (tracked files modified or
# staged, files that git does not ignore and does not track) is refused
# before anything is built or written.
# The parts come from the build trees of the presets release, windows and
# web (ci, windows-ci and web-ci when CI is set). By default a part whose
# files are missing, or older than a file of the commit, is built with the
# project's own scripts: the Debian package by packaging/build-deb.sh, once,
# into the folder where the suite's package test leaves its first build's
# files (tests/package/debs of the preset), the Windows and the web
# downloads by ./windows.sh and ./web.sh, which build them and run their
# tests, their second build among them.
# Options:
#   --from-builds               build nothing: take the parts as the builds
#                               left them; a missing file fails.
#   --without-third-party-source  no third-party-source/: the notices' directions
#                               to Debian's archive alone (for a trial).
#   --openpgp-key KEY           sign SHA256SUMS with GnuPG: KEY is a file of
#                               the secret key (imported into a keyring of
#                               this run alone), or the fingerprint of a key
#                               in the caller's own keyring (GNUPGHOME);
#                               also QUORVEL_OPENPGP_KEY.
#   --openpgp-passphrase-file FILE   its passphrase, the file's first line;
#                               also QUORVEL_OPENPGP_PASSPHRASE_FILE.
#   --authenticode-pkcs12 FILE  sign the Windows files with this PKCS#12
#                               file's key and certificates; also
#                               QUORVEL_AUTHENTICODE_PKCS12.
#   --authenticode-password-file FILE   its password, the file's first line;
#                               also QUORVEL_AUTHENTICODE_PASSWORD_FILE.
#   --timestamp URL             an RFC 3161 time-stamp server for the
#                               Authenticode signatures; also
#                               QUORVEL_AUTHENTICODE_TIMESTAMP.
#   --authenticode-url URL      the link that Windows shows with the
#                               signature (osslsigncode -i); also
#                               QUORVEL_AUTHENTICODE_URL; default
#                               https://quorvel.org/.
#   --authenticode-description TEXT   the program's name that Windows shows
#                               with it (osslsigncode -n); also
#                               QUORVEL_AUTHENTICODE_DESCRIPTION; default
#                               Quorvel.
#   --winget-url-base URL       where the setup will be published: the winget
#                               manifest's InstallerUrl is URL followed by the
#                               setup's name; also QUORVEL_WINGET_URL_BASE;
#                               default https://quorvel.org/download/<version>/.
#   --signatures-from DIR       a rebuild of the signed release in DIR
#                               (release/verify-release.sh --rebuild): no key;
#                               the signatures are taken out of DIR's files
#                               and attached to this build's (checked against
#                               --ca's certificates), DIR's SHA256SUMS.asc
#                               and key are taken as they are, and so are
#                               the addresses that its winget manifest and
#                               quorvel.sources name; a rebuilt folder that
#                               fails its check is left as
#                               dist/quorvel-<version>.rejected/, for the
#                               comparison to say which files differ.
#   --ca FILE                   with --signatures-from: the certificates the
#                               Authenticode signatures are checked against.
#   --parts-from DIR            take the parts (and third-party-source/) from
#                               the release folder DIR instead of the build
#                               trees.
#   --apt-from DIR              with --openpgp-key: the previous release's
#                               apt/, whose versions the new apt/ keeps
#                               (docs/debian.md); --apt-url URL, the address
#                               it is served at in quorvel.sources (default
#                               https://quorvel.org/apt/); also
#                               QUORVEL_APT_FROM, QUORVEL_APT_URL.
# Usage: ./release.sh [--from-builds | --parts-from DIR] [--without-third-party-source]
#                     [--openpgp-key KEY [--openpgp-passphrase-file FILE]]
#                     [--authenticode-pkcs12 FILE [--authenticode-password-file FILE] [--timestamp URL]]
#                     [--authenticode-url URL] [--authenticode-description TEXT] [--winget-url-base URL]
#                     [--signatures-from DIR [--ca FILE]]
#                     [--apt-from DIR] [--apt-url URL]
# Exit status 0 when the release is made, 1 when the tree is not clean, a
# key or its password is wrong, a file is missing, a build or a signature
# fails or the release fails its own check, 2 on a wrong usage.
set -euo pipefail

# The parts: PART, the file's name (in the release and in its folder), and
# its folder in the part's build tree. @V@ is the version, @DV@ the Debian
# package's (debian/changelog's newest, with its Debian revision), @ARCH@
# Debian's name of this machine's architecture.
parts_table='
debian   quorvel_@DV@_@ARCH@.deb                  tests/package/debs
debian   quorvel_@DV@.dsc                         tests/package/debs
debian   quorvel_@V@.orig.tar.xz                  tests/package/debs
debian   quorvel_@DV@.debian.tar.xz               tests/package/debs
debian   quorvel-@V@-debian.cdx.json              .
windows  quorvel-@V@-windows-x64-setup.exe        .
windows  quorvel-@V@-windows-x64.zip              .
windows  quorvel-@V@-windows-x64.cdx.json         .
web      quorvel-@V@-web.zip                      .
web      quorvel-@V@-web.cdx.json                 .
'
# The source packages of third-party-source/: the installed binary packages
# whose sources they are, for the parts whose licences ask that their source
# go with their object code (GPL-3.0's Qt, CPL-1.0's LZMA decoder of NSIS).
# fmtlib, fast-float and the rest are under licences that ask for no source:
# the notices direct to Debian's archive for them.
third_party_of=(qt6-base-dev nsis)

me=release.sh
usage() {
  cat >&2 <<'EOF2'
usage: ./release.sh [--from-builds | --parts-from DIR] [--without-third-party-source]
                    [--openpgp-key KEY [--openpgp-passphrase-file FILE]]
                    [--authenticode-pkcs12 FILE [--authenticode-password-file FILE] [--timestamp URL]]
                    [--authenticode-url URL] [--authenticode-description TEXT] [--winget-url-base URL]
                    [--signatures-from DIR [--ca FILE]]
                    [--apt-from DIR] [--apt-url URL]
EOF2
  exit 2
}
fail() { echo "$me: $*" >&2; exit 1; }
from_builds=""
parts_from=""
third_party=1
openpgp_key=${QUORVEL_OPENPGP_KEY:-}
openpgp_passphrase=${QUORVEL_OPENPGP_PASSPHRASE_FILE:-}
pkcs12=${QUORVEL_AUTHENTICODE_PKCS12:-}
pkcs12_password=${QUORVEL_AUTHENTICODE_PASSWORD_FILE:-}
timestamp=${QUORVEL_AUTHENTICODE_TIMESTAMP:-}
authenticode_url=${QUORVEL_AUTHENTICODE_URL:-}
authenticode_description=${QUORVEL_AUTHENTICODE_DESCRIPTION:-}
winget_url_base=${QUORVEL_WINGET_URL_BASE:-}
signatures_from=""
ca=""
apt_from=${QUORVEL_APT_FROM:-}
apt_url=${QUORVEL_APT_URL:-https://quorvel.org/apt/}
apt_url_given=${QUORVEL_APT_URL:+1}
absolute() { [ -e "$1" ] || { echo "$me: no such file: $1" >&2; exit 2; }; realpath -e -- "$1"; }
while [ $# -gt 0 ]; do
  case $1 in
    --from-builds) from_builds=1; shift ;;
    --without-third-party-source) third_party=""; shift ;;
    --with-third-party-source) shift ;;  # the default now; kept for old scripts
    --openpgp-key) [ $# -ge 2 ] || usage; openpgp_key=$2; shift 2 ;;
    --openpgp-passphrase-file) [ $# -ge 2 ] || usage; openpgp_passphrase=$(absolute "$2"); shift 2 ;;
    --authenticode-pkcs12) [ $# -ge 2 ] || usage; pkcs12=$(absolute "$2"); shift 2 ;;
    --authenticode-password-file) [ $# -ge 2 ] || usage; pkcs12_password=$(absolute "$2"); shift 2 ;;
    --timestamp) [ $# -ge 2 ] || usage; timestamp=$2; shift 2 ;;
    --authenticode-url) [ $# -ge 2 ] || usage; authenticode_url=$2; shift 2 ;;
    --authenticode-description) [ $# -ge 2 ] || usage; authenticode_description=$2; shift 2 ;;
    --winget-url-base) [ $# -ge 2 ] || usage; winget_url_base=$2; shift 2 ;;
    --signatures-from) [ $# -ge 2 ] || usage; signatures_from=$(absolute "$2"); shift 2 ;;
    --ca) [ $# -ge 2 ] || usage; ca=$(absolute "$2"); shift 2 ;;
    --parts-from) [ $# -ge 2 ] || usage; parts_from=$(absolute "$2"); shift 2 ;;
    --apt-from) [ $# -ge 2 ] || usage; apt_from=$(absolute "$2"); shift 2 ;;
    --apt-url) [ $# -ge 2 ] || usage; apt_url=$2; apt_url_given=1; shift 2 ;;
    *) usage ;;
  esac
done
[ -z "$from_builds" ] || [ -z "$parts_from" ] || usage
[ -z "$signatures_from" ] || { [ -z "$openpgp_key" ] && [ -z "$pkcs12" ]; } ||
  { echo "$me: --signatures-from takes no key: a rebuild attaches the published signatures" >&2; exit 2; }
# A key file named relative to the caller's folder.
if [ -n "$openpgp_key" ] && [ -e "$openpgp_key" ]; then openpgp_key=$(realpath -e -- "$openpgp_key"); fi
if [ -n "$pkcs12" ]; then pkcs12=$(absolute "$pkcs12"); fi
cd "$(dirname "$0")"
top=$(pwd)

# One commit, and nothing else.
[ "$(git rev-parse --show-toplevel 2>/dev/null)" = "$top" ] ||
  fail "$top is not a git checkout: a release is made of a commit"
changes=$(git status --porcelain --untracked-files=all)
if [ -n "$changes" ]; then
  echo "$me: refused: the tree has changes that are not committed (a release is made of one commit alone):" >&2
  echo "$changes" >&2
  echo "$me: commit them, or remove them, and run it again" >&2
  exit 1
fi
commit=$(git rev-parse HEAD)
version=$(release/changelog.sh Upstream) || fail "no version in debian/changelog's newest entry"
debver=$(release/changelog.sh Version)
arch=$(dpkg --print-architecture)
if [ -n "${CI:-}" ]; then
  declare -A preset=([debian]=ci [windows]=windows-ci [web]=web-ci)
else
  declare -A preset=([debian]=release [windows]=windows [web]=web)
fi
mapfile -t table < <(echo "$parts_table" | sed -e '/^ *$/d' -e "s/@V@/$version/g" -e "s/@DV@/$debver/g" -e "s/@ARCH@/$arch/g")
setup=quorvel-$version-windows-x64-setup.exe
winzip=quorvel-$version-windows-x64.zip
# A rebuild makes the addresses the publisher chose again, as the published
# release names them: the winget manifest's downloads and the apt source's.
if [ -n "$signatures_from" ]; then
  if [ -z "$winget_url_base" ] && [ -f "$signatures_from/winget/Quorvel.Quorvel.installer.yaml" ]; then
    winget_url_base=$(sed -n "s|^ *InstallerUrl: \(.*/\)$setup\$|\1|p" "$signatures_from/winget/Quorvel.Quorvel.installer.yaml")
  fi
  if [ -z "${apt_url_given:-}" ] && [ -f "$signatures_from/quorvel.sources" ]; then
    apt_url=$(sed -n 's/^URIs: *//p' "$signatures_from/quorvel.sources")
  fi
fi
winget_url_base=${winget_url_base:-https://quorvel.org/download/$version/}

# where PART NAME FOLDER: the file in its build tree, or in --parts-from's DIR.
where() {
  if [ -n "$parts_from" ]; then
    echo "$parts_from/$2"
  else
    echo "build/${preset[$1]}/${3#.}${3:+/}$2" | sed 's|//*|/|g'
  fi
}
# missing [PART]: the parts' files that are not there, one a line.
missing() {
  local row part name folder
  for row in "${table[@]}"; do
    read -r part name folder <<<"$row"
    [ -z "${1:-}" ] || [ "$part" = "$1" ] || continue
    [ -f "$(where "$part" "$name" "$folder")" ] || where "$part" "$name" "$folder"
  done
}
# stale PART: one of its files is older than a file of the commit (make's
# rule, with every file of the commit taken as an input of every part).
stale() {
  local newest_source row part name folder
  newest_source=$(git ls-files -z | xargs -0 stat -c %Y | sort -n | tail -n 1)
  for row in "${table[@]}"; do
    read -r part name folder <<<"$row"
    [ "$part" = "$1" ] || continue
    [ "$(stat -c %Y "$(where "$part" "$name" "$folder")")" -ge "$newest_source" ] || return 0
  done
  return 1
}
# build PART: the project's own build of it.
build() {
  case $1 in
    debian)
      # The Debian package's one build (its bill of materials is the
      # preset's, made when it is built).
      local log=build/${preset[debian]}/build.log
      tools/setup.sh
      mkdir -p "build/${preset[debian]}" && : >"$log"
      tools/progress.py --log "$log" "$me: configuring ${preset[debian]}" cmake --preset "${preset[debian]}" &&
        tools/progress.py --log "$log" "$me: building ${preset[debian]}" cmake --build --preset "${preset[debian]}" &&
        packaging/build-deb.sh "build/${preset[debian]}/tests/package/debs" ;;
    windows) ./windows.sh ;;
    web) ./web.sh ;;
  esac
}

echo "$me: quorvel $version, commit ${commit:0:12}"

# The keys, tried before anything is built or written (the builds take
# minutes; a wrong passphrase must not wait for them).
work=$(mktemp -d)
gpg_home=""
cleanup() {
  [ -z "$gpg_home" ] || gpgconf --homedir "$gpg_home" --kill all 2>/dev/null || true
  [ -z "${out:-}" ] || rm -rf "$top/$out.partial"
  [ -z "${checking:-}" ] || rm -rf "${top:?}/$checking"
  rm -rf "$work"
}
trap cleanup EXIT
# OpenPGP: a signature of a scratch file with the very options that sign
# SHA256SUMS at the end. The passphrase goes to gpg through its loopback
# pinentry on both routes (a key file imported into a keyring of this run,
# or a fingerprint in GNUPGHOME); gpg-agent keeps it for the signature at
# the end.
if [ -n "$openpgp_key" ]; then
  command -v gpg >/dev/null || fail "gpg is missing (tools/setup.sh installs it)"
  gpg_opts=(--batch --quiet --no-tty)
  passphrase=()
  [ -z "$openpgp_passphrase" ] || passphrase=(--pinentry-mode loopback --passphrase-file "$openpgp_passphrase")
  if [ -f "$openpgp_key" ]; then
    gpg_home=$work/gnupg
    mkdir -m 0700 "$gpg_home"
    gpg_opts+=(--homedir "$gpg_home")
    gpg "${gpg_opts[@]}" "${passphrase[@]}" --import "$openpgp_key" 2>"$work/gpg.log" ||
      { cat "$work/gpg.log" >&2; fail "gpg cannot import the key $openpgp_key"; }
    signer=$(gpg "${gpg_opts[@]}" --list-secret-keys --with-colons | awk -F: '/^fpr:/ { print $10; exit }')
    [ -n "$signer" ] || fail "$openpgp_key holds no secret key"
  else
    signer=$openpgp_key
  fi
  echo "quorvel $version: a trial of the release key" >"$work/trial"
  if ! gpg "${gpg_opts[@]}" "${passphrase[@]}" --local-user "$signer" --detach-sign \
       --output "$work/trial.sig" "$work/trial" 2>"$work/gpg.log"; then
    sed 's/^/  /' "$work/gpg.log" >&2
    if grep -qi 'bad passphrase' "$work/gpg.log"; then
      fail "the OpenPGP key $signer: the passphrase in $openpgp_passphrase is not its passphrase; nothing built or written"
    elif [ -z "$openpgp_passphrase" ] && grep -qi 'pinentry\|ioctl\|no passphrase\|cancel' "$work/gpg.log"; then
      fail "the OpenPGP key $signer asks for a passphrase: pass --openpgp-passphrase-file FILE; nothing built or written"
    fi
    fail "the OpenPGP key $signer cannot sign (gpg says why above: no such secret key, expired, no signing capability?); nothing built or written"
  fi
fi
# Authenticode: there is no Windows file to sign before the build, so
# openssl opens the PKCS#12 file with its password and takes out the
# publisher's certificate (signer.pem, which the check at the end pins),
# the chain it holds, and the public part of its key: the key must be the
# certificate's, the certificate one for code signing and not expired.
# The key itself goes only through a pipe, never to a file.
if [ -n "$pkcs12" ]; then
  passin=pass:
  [ -z "$pkcs12_password" ] || passin=file:$pkcs12_password
  # p12 ARGS...: openssl pkcs12 on the file (with -legacy for an old file's
  # RC2 ciphers, which OpenSSL 3 loads only on request).
  p12() {
    openssl pkcs12 -in "$pkcs12" -passin "$passin" "$@" 2>"$work/p12.log" ||
      openssl pkcs12 -legacy -in "$pkcs12" -passin "$passin" "$@" 2>>"$work/p12.log"
  }
  p12 -nocerts -nodes | openssl pkey -pubout -out "$work/key-public.pem" 2>>"$work/p12.log" || {
    sed 's/^/  openssl: /' "$work/p12.log" | head -n 4 >&2
    fail "$pkcs12 does not open with ${pkcs12_password:+the password in }${pkcs12_password:-an empty password (pass --authenticode-password-file FILE)}, or holds no key: a wrong password, or not a PKCS#12 file; nothing built or written"
  }
  p12 -nokeys -clcerts -out "$work/signer.pem" && grep -q 'BEGIN CERTIFICATE' "$work/signer.pem" ||
    fail "$pkcs12 holds no certificate of its key"
  p12 -nokeys -cacerts -out "$work/chain.pem" || fail "$pkcs12: its chain cannot be read"
  cmp -s "$work/key-public.pem" <(openssl x509 -in "$work/signer.pem" -noout -pubkey) ||
    fail "$pkcs12: its key is not its certificate's"
  openssl x509 -in "$work/signer.pem" -noout -ext extendedKeyUsage 2>/dev/null | grep -q 'Code Signing' ||
    fail "$pkcs12: its certificate ($(openssl x509 -in "$work/signer.pem" -noout -subject -nameopt RFC2253)) is not for code signing"
  openssl x509 -in "$work/signer.pem" -noout -checkend 0 >/dev/null ||
    fail "$pkcs12: its certificate expired on $(openssl x509 -in "$work/signer.pem" -noout -enddate | cut -d = -f 2)"
  # What the signatures are checked against: the file's chain, then the
  # system's (the root of a commercial certificate's chain is there).
  cat "$work/chain.pem" /etc/ssl/certs/ca-certificates.crt >"$work/ca.pem" 2>/dev/null || cp "$work/chain.pem" "$work/ca.pem"
  echo "$me: the keys open: $(openssl x509 -in "$work/signer.pem" -noout -subject -nameopt RFC2253)${openpgp_key:+, OpenPGP $signer}"
elif [ -n "$openpgp_key" ]; then
  echo "$me: the key opens: OpenPGP $signer"
fi
if [ -z "$from_builds" ] && [ -z "$parts_from" ]; then
  for part in debian windows web; do
    if [ -n "$(missing "$part")" ]; then
      reason="files are missing"
    elif stale "$part"; then
      reason="its files are older than a file of the commit"
    else
      continue
    fi
    echo "$me: building the $part part ($reason), in build/${preset[$part]}"
    build "$part" || fail "the build of the $part part failed"
  done
fi
absent=$(missing)
if [ -n "$absent" ]; then
  echo "$me: the release lacks these files:" >&2
  echo "$absent" | sed 's/^/  /' >&2
  fail "no release made: every file of the table at the top of release.sh must be there"
fi

out=dist/quorvel-$version
rm -rf "$out.partial"
mkdir -p "$out.partial"

# The Windows downloads, signed: with the publisher's key, or, for a
# rebuild, with the signatures taken out of the published files.
signed_windows=""
if [ -z "$parts_from" ] && { [ -n "$pkcs12" ] || [ -n "$signatures_from" ]; }; then
  windows_env=()
  if [ -n "$signatures_from" ]; then
    # The signatures of those of DIR's Windows files that are there (a
    # file that is not is not compared either).
    sigs=$work/signatures
    mkdir -p "$sigs" "$work/unpacked" "$work/unzipped"
    extract() { osslsigncode extract-signature -in "$2" -out "$sigs/$1.sig" >/dev/null 2>&1; }
    if [ -f "$signatures_from/$setup" ] && extract setup "$signatures_from/$setup"; then
      7z x -y -bso0 -bsp0 -o"$work/unpacked" "$signatures_from/$setup" >/dev/null ||
        fail "7-Zip cannot unpack $signatures_from/$setup"
      extract uninstaller "$work/unpacked/uninstall.exe" ||
        fail "the uninstaller in $signatures_from/$setup has no signature, though the setup has"
      extract program "$work/unpacked/quorvel.exe" ||
        fail "quorvel.exe in $signatures_from/$setup has no signature, though the setup has"
    fi
    if [ -f "$signatures_from/$winzip" ] && ! [ -f "$sigs/program.sig" ]; then
      (cd "$work/unzipped" && unzip -q "$signatures_from/$winzip") || fail "$signatures_from/$winzip does not unpack"
      extract program "$work/unzipped/${winzip%.zip}/quorvel.exe" || true
    fi
    if [ -n "$(ls "$sigs")" ]; then
      windows_env=(QUORVEL_AUTHENTICODE_SIGNATURES="$sigs")
      [ -z "$ca" ] || windows_env+=(QUORVEL_AUTHENTICODE_CA="$ca")
      echo "$me: the Windows files' signatures taken from $signatures_from ($(cd "$sigs" && ls | sed 's/\.sig$//' | tr '\n' ' ')), attached to this build's"
    else
      echo "$me: $signatures_from holds no signed Windows file: the Windows downloads are rebuilt unsigned"
    fi
  else
    windows_env=(QUORVEL_AUTHENTICODE_PKCS12="$pkcs12")
    [ -z "$pkcs12_password" ] || windows_env+=(QUORVEL_AUTHENTICODE_PASSWORD_FILE="$pkcs12_password")
    [ -z "$timestamp" ] || windows_env+=(QUORVEL_AUTHENTICODE_TIMESTAMP="$timestamp")
    [ -z "$authenticode_url" ] || windows_env+=(QUORVEL_AUTHENTICODE_URL="$authenticode_url")
    [ -z "$authenticode_description" ] || windows_env+=(QUORVEL_AUTHENTICODE_DESCRIPTION="$authenticode_description")
    echo "$me: signing quorvel.exe, the uninstaller and the setup (Authenticode, $(basename "$pkcs12")${timestamp:+, time-stamped by $timestamp})"
  fi
  if [ ${#windows_env[@]} -gt 0 ]; then
    env "${windows_env[@]}" cmake --build "build/${preset[windows]}" --target windows_signed >"$work/sign.log" 2>&1 ||
      { grep -v '^\s*$' "$work/sign.log" | tail -n 15 >&2; fail "the Windows files could not be signed (above)"; }
    signed_windows=build/${preset[windows]}/signed
  fi
fi
for row in "${table[@]}"; do
  read -r part name folder <<<"$row"
  from=$(where "$part" "$name" "$folder")
  if [ -n "$signed_windows" ] && { [ "$name" = "$setup" ] || [ "$name" = "$winzip" ]; }; then
    from=$signed_windows/$name
  fi
  install -m 0644 "$from" "$out.partial/$name"
done
# Each bill of materials with the sha256 of the download it describes, as
# published (signed).
make_notices=packaging/notices/make_notices.py
/usr/bin/python3 "$make_notices" bom-hashes "$out.partial/quorvel-$version-debian.cdx.json" \
  "$out.partial/quorvel_${debver}_$arch.deb" "$out.partial/quorvel_$debver.dsc" \
  "$out.partial/quorvel_$version.orig.tar.xz" "$out.partial/quorvel_$debver.debian.tar.xz" &&
/usr/bin/python3 "$make_notices" bom-hashes "$out.partial/quorvel-$version-windows-x64.cdx.json" \
  "$out.partial/$setup" "$out.partial/$winzip" &&
/usr/bin/python3 "$make_notices" bom-hashes "$out.partial/quorvel-$version-web.cdx.json" \
  "$out.partial/quorvel-$version-web.zip" || fail "the downloads' sha256 could not be written into their bills of materials"
release/source-archive.sh "$commit" "$out.partial/quorvel-$version.tar.xz"
# One source archive: the source package's upstream tarball is this one.
cmp -s "$out.partial/quorvel_$version.orig.tar.xz" "$out.partial/quorvel-$version.tar.xz" ||
  fail "the source package's quorvel_$version.orig.tar.xz is not this commit's quorvel-$version.tar.xz: it was built from another commit or tree; build it again (packaging/build-deb.sh)"
# The page gives visitors the source of its own commit (licenze.html names
# the archive's digest): a web zip built from another commit is refused.
unzip -p "$out.partial/quorvel-$version-web.zip" "quorvel-$version-web/quorvel-$version.tar.xz" |
  cmp -s - "$out.partial/quorvel-$version.tar.xz" ||
  fail "the web zip holds another source archive than this commit's: it was built from another commit; build it again (./web.sh)"
release/release-notes.sh "$version" >"$out.partial/quorvel-$version-NOTES.md" ||
  fail "no release notes for $version in debian/changelog"

# The third-party sources, from a cache outside the tree (apt checks each
# file against the archive's signatures when it fetches it; a kept one is
# checked again against its .dsc by dpkg-source).
if [ -n "$parts_from" ] && [ -d "$parts_from/third-party-source" ]; then
  cp -r "$parts_from/third-party-source" "$out.partial/"
elif [ -n "$third_party" ]; then
  if [ -n "${QUORVEL_SOURCE_CACHE:-}" ]; then cache=$QUORVEL_SOURCE_CACHE
  elif [ "$(id -u)" -eq 0 ]; then cache=/var/cache/quorvel-sources
  else cache=${XDG_CACHE_HOME:-$HOME/.cache}/quorvel-sources
  fi
  # dsc_holds FOLDER DSC: each file that DSC names is in FOLDER with the
  # sha256 it gives.
  dsc_holds() {
    (cd "$1" && sed -n '/^Checksums-Sha256:/,/^[^ ]/{s/^ \([0-9a-f]\{64\}\) [0-9]* \(.*\)$/\1  \2/p}' "$2" |
      sha256sum -c --quiet --strict - >/dev/null 2>&1)
  }
  mkdir -p "$out.partial/third-party-source"
  for package in "${third_party_of[@]}"; do
    source=$(dpkg-query -W -f='${source:Package}=${source:Version}' "$package" 2>/dev/null) ||
      fail "$package is not installed (tools/setup.sh --windows installs it)"
    name=${source%%=*} source_version=${source#*=}
    dsc=${name}_${source_version#*:}.dsc
    held=$cache/$name-${source_version#*:}
    if ! [ -f "$held/$dsc" ] || ! dsc_holds "$held" "$dsc"; then
      rm -rf "$held.new" && mkdir -p "$held.new"
      echo "$me: fetching Debian's source package $name $source_version"
      (cd "$held.new" && apt-get source -qq --only-source --download-only "$source") >"$work/apt.log" 2>&1 || {
        cat "$work/apt.log" >&2
        fail "the mirror cannot give Debian's source package $name $source_version, whose licence asks that it go with the release (apt says why above; it needs a deb-src entry, which tools/setup.sh --windows adds); --without-third-party-source makes a release without it, for a trial only"
      }
      rm -rf "$held" && mv "$held.new" "$held"
    fi
    cp "$held"/* "$out.partial/third-party-source/"
  done
fi

# ---- The apt repository (packaging/apt/publish.sh) ----------------------
# With the OpenPGP key: the .dsc signed, apt/ (this version and every one of
# --apt-from's), quorvel-archive-keyring.pgp and quorvel.sources. A rebuild
# takes DIR's signatures once they sign exactly the rebuilt files, and
# DIR's apt/ as the previous repository. Without a key, no apt/: apt
# refuses an unsigned repository that Signed-By names.
if [ -n "$openpgp_key" ] || { [ -n "$signatures_from" ] && [ -d "$signatures_from/apt" ]; }; then
  apt_args=(--out "$out.partial" --epoch "$(release/changelog.sh Timestamp)" --url "$apt_url")
  if [ -n "$openpgp_key" ]; then
    apt_args+=(--openpgp-key "$openpgp_key")
    [ -z "$openpgp_passphrase" ] || apt_args+=(--openpgp-passphrase-file "$openpgp_passphrase")
    [ -z "$apt_from" ] || apt_args+=(--apt-from "$apt_from")
  else
    apt_args+=(--signatures-from "$signatures_from")
  fi
  packaging/apt/publish.sh "${apt_args[@]}" "$out.partial/quorvel_${debver}_$arch.deb" "$out.partial/quorvel_$debver.dsc" ||
    fail "no apt repository, no signed .dsc (above)"
  /usr/bin/python3 "$make_notices" bom-hashes "$out.partial/quorvel-$version-debian.cdx.json" \
    "$out.partial/quorvel_${debver}_$arch.deb" "$out.partial/quorvel_$debver.dsc" ||
    fail "the signed .dsc's sha256 could not be written into the bill of materials"
else
  [ -z "$apt_from" ] || fail "--apt-from needs --openpgp-key: the repository is signed or not made"
  echo "$me: UNSIGNED: no apt/ and an unsigned .dsc: the repository and the source package are signed with --openpgp-key KEY"
fi
# ---- end of the apt repository -------------------------------------------

# The sha256 of every file inside the downloads, by its name as it unpacks
# in the folder.
inside=$work/inside
mkdir -p "$inside"
(cd "$inside" && unzip -q "$top/$out.partial/$winzip" && unzip -q "$top/$out.partial/quorvel-$version-web.zip") ||
  fail "a zip does not unpack"
7z x -y -bso0 -bsp0 -o"$inside/${setup%.exe}" "$out.partial/$setup" >/dev/null || fail "7-Zip cannot unpack $setup"
mkdir -p "$inside/quorvel_${debver}_$arch"
dpkg-deb -x "$out.partial/quorvel_${debver}_$arch.deb" "$inside/quorvel_${debver}_$arch" || fail "the .deb does not unpack"
packaging/sha256sums.sh "$inside" && mv "$inside/SHA256SUMS" "$out.partial/SHA256SUMS-contents" ||
  fail "the files inside the downloads could not be listed"

# The OpenPGP key's certificate, beside the list it signs (the key was
# opened at the start: gpg_opts, passphrase, signer).
if [ -n "$openpgp_key" ]; then
  gpg "${gpg_opts[@]}" --armor --export-options export-minimal --export "$signer" \
    >"$out.partial/quorvel-$version-signing-key.asc" 2>"$work/gpg.log" && [ -s "$out.partial/quorvel-$version-signing-key.asc" ] ||
    { cat "$work/gpg.log" >&2; fail "no OpenPGP key $signer"; }
elif [ -n "$signatures_from" ] && [ -f "$signatures_from/quorvel-$version-signing-key.asc" ]; then
  cp "$signatures_from/quorvel-$version-signing-key.asc" "$out.partial/"
fi

# Each bill of materials is valid CycloneDX 1.5, by CycloneDX's own strict
# validator (tools/setup.sh --windows or --web installs it).
node tests/notices/validate_bom.js "$out.partial"/*.cdx.json | sed "s|$out.partial/||" ||
  fail "a bill of materials is not valid CycloneDX 1.5 (above)"
# The winget manifest of the setup, checked against winget's schemas as it
# is written.
/usr/bin/python3 packaging/winget/make_manifest.py --version "$version" --setup "$out.partial/$setup" \
  --url-base "$winget_url_base" "$out.partial/winget" | sed "s|$out.partial/||" ||
  fail "the winget manifest could not be written, or is not valid (above)"
# Relative names in the C locale's order, whatever the caller's locale.
packaging/sha256sums.sh "$out.partial"
if [ -n "$openpgp_key" ]; then
  gpg "${gpg_opts[@]}" "${passphrase[@]}" --local-user "$signer" --armor --detach-sign \
    --output "$out.partial/SHA256SUMS.asc" "$out.partial/SHA256SUMS" 2>"$work/gpg.log" ||
    { cat "$work/gpg.log" >&2; fail "gpg could not sign SHA256SUMS with $signer"; }
  echo "$me: SHA256SUMS signed with the OpenPGP key $signer"
elif [ -n "$signatures_from" ] && [ -f "$signatures_from/SHA256SUMS.asc" ]; then
  cp "$signatures_from/SHA256SUMS.asc" "$out.partial/"
fi
# The release's own check, under its own name (quorvel-<version>, as a
# user's download folder is) in a folder of dist/ beside the release it
# may replace: only a release that passes goes into dist/quorvel-<version>/.
checking=dist/.quorvel-$version.check
rm -rf "$checking" && mkdir -p "$checking"
mv "$out.partial" "$checking/quorvel-$version"
checked=$checking/quorvel-$version
echo "$me: checking the release (release/verify-release.sh):"
verify=(release/verify-release.sh --version "$version")
[ ! -f "$checked/quorvel-$version-signing-key.asc" ] || verify+=(--key "$checked/quorvel-$version-signing-key.asc")
if [ -n "$pkcs12" ]; then
  # The publisher's certificate pinned, its chain (which the system may not
  # trust yet: a school's own CA, a test's) beside the system's.
  verify+=(--signer "$work/signer.pem" --ca "$work/ca.pem")
elif [ -n "$signed_windows" ] && [ -n "$signatures_from" ]; then
  # A rebuild: the signer of the published signatures, the code-signing
  # certificate among those the setup's (or the program's) signature holds.
  sig=$sigs/setup.sig
  [ -f "$sig" ] || sig=$sigs/program.sig
  openssl pkcs7 -inform DER -in "$sig" -print_certs 2>/dev/null |
    awk -v dir="$work" '/BEGIN CERTIFICATE/ { n++ } n { print > (dir "/sigcert-" n ".pem") }'
  for cert in "$work"/sigcert-*.pem; do
    if openssl x509 -in "$cert" -noout -ext extendedKeyUsage 2>/dev/null | grep -q 'Code Signing' &&
       ! openssl x509 -in "$cert" -noout -ext basicConstraints 2>/dev/null | grep -q 'CA:TRUE'; then
      cp "$cert" "$work/signer.pem"
      break
    fi
  done
  [ -f "$work/signer.pem" ] || fail "the published signature in $signatures_from holds no code-signing certificate"
  verify+=(--signer "$work/signer.pem")
  [ -z "$ca" ] || verify+=(--ca "$ca")
fi
status=0
"${verify[@]}" "$checked" 2>&1 | sed 's/^/  /' || status=$?
case $status in
  0) ;;
  3) [ ! -f "$checked/SHA256SUMS.asc" ] ||
       fail "the release is signed, but its check found files that are not authenticated (above): nothing written to $out" ;;
  *) if [ -n "$signatures_from" ]; then
       rm -rf "$out.rejected" && mv "$checked" "$out.rejected"
       fail "the rebuilt release fails its own check (above, status $status): it is left in $out.rejected, to be compared with $signatures_from"
     fi
     fail "the release fails its own check (above, status $status): nothing written to dist/ (a former $out stays as it was)" ;;
esac
rm -rf "$out.former"
[ ! -e "$out" ] || mv "$out" "$out.former"
mv "$checked" "$out"
rm -rf "$out.former" "$checking"
echo "$me: $out:"
(cd "$out" && find . -type f -printf '%P\t%s\n' | LC_ALL=C sort |
  awk -F '\t' '{ printf "  %12d  %s\n", $2, $1 }')
if [ -z "$openpgp_key" ] && [ ! -f "$out/SHA256SUMS.asc" ]; then
  echo "$me: UNSIGNED: SHA256SUMS has no OpenPGP signature; pass --openpgp-key KEY (a secret key file or a fingerprint in your keyring)"
fi
if [ -z "$signed_windows" ]; then
  echo "$me: UNSIGNED: the Windows program, uninstaller and setup carry no Authenticode signature; pass --authenticode-pkcs12 FILE [--authenticode-password-file FILE] [--timestamp URL]"
fi
