#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Checks the files of one Quorvel release that DIR holds: all of them, or any
# part (the setup alone with SHA256SUMS and its signature, a zip, the files
# unpacked from one, an installed quorvel.exe put beside them).
#   1. SHA256SUMS.asc, when it is there, must be a good OpenPGP signature of
#      SHA256SUMS by the key of --key (a certificate file, as the publisher
#      gives it), checked with Sequoia's sqv, or GnuPG's gpgv when sqv is
#      missing: never with the tools that signed. Without --key, the key in
#      DIR (quorvel-<version>-signing-key.asc) is used and its fingerprint
#      printed, to be compared with the one the publisher gives: a key that
#      came with the files proves nothing alone.
#   2. Every file of DIR that SHA256SUMS names must have its sha256; every
#      file that SHA256SUMS-contents names (the files inside the downloads,
#      as they unpack) too, once that list has matched SHA256SUMS. At least
#      one file of the release must be there besides the lists.
#   3. The Authenticode signatures of the Windows files that are there (the
#      setup, and quorvel.exe and uninstall.exe inside it; quorvel.exe in the
#      zip) must verify with osslsigncode against --ca's certificates (by
#      default the system's); an unsigned one is reported as such.
# Files that the lists do not name are reported, and left alone.
# --rebuild then builds the release again from its source, in a work tree
# of this checkout (git worktree) at the release's commit (read from DIR's source archive,
# which must be there): the Debian package, the Windows and the web
# downloads, with the signatures taken out of DIR's files and attached to
# the rebuilt ones (release.sh --signatures-from), and demands that every
# file of DIR is the rebuilt one byte for byte; when DIR holds the whole
# release, its SHA256SUMS must be the rebuilt one and SHA256SUMS.asc must
# check against it. Where a file differs, diffoscope says how.
# Usage: tools/verify-release.sh [--key CERT] [--ca FILE] [--rebuild] DIR
# Exit status 0 when every check passes, 1 when one fails, 2 on a wrong
# usage.
set -euo pipefail
me=verify-release.sh
usage() { echo "usage: tools/verify-release.sh [--key CERT] [--ca FILE] [--rebuild] DIR" >&2; exit 2; }
key=""
ca=""
rebuild=""
dir=""
while [ $# -gt 0 ]; do
  case $1 in
    --key) [ $# -ge 2 ] || usage; key=$(realpath -e -- "$2") || usage; shift 2 ;;
    --ca) [ $# -ge 2 ] || usage; ca=$(realpath -e -- "$2") || usage; shift 2 ;;
    --rebuild) rebuild=1; shift ;;
    -*) usage ;;
    *) [ -z "$dir" ] || usage; dir=$1; shift ;;
  esac
done
[ -n "$dir" ] || usage
dir=$(realpath -e -- "$dir") || usage
[ -d "$dir" ] || usage
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
bad() { echo "FAIL: $*"; failed=1; }

sums=$dir/SHA256SUMS
contents=$dir/SHA256SUMS-contents
[ -f "$sums" ] || { echo "FAIL: no SHA256SUMS in $dir: it is the list that every check starts from"; exit 1; }

# 1. The signature of the list.
if [ -f "$dir/SHA256SUMS.asc" ]; then
  if [ -z "$key" ]; then
    key=$(find "$dir" -maxdepth 1 -name 'quorvel-*-signing-key.asc' | head -n 1)
    [ -n "$key" ] || { echo "FAIL: SHA256SUMS.asc is there but no key: give the publisher's with --key"; exit 1; }
    echo "note: the key that came with the files, $(basename "$key"), is used: compare its fingerprint below with the publisher's"
  fi
  if command -v sqv >/dev/null; then
    if signer=$(sqv --keyring "$key" "$dir/SHA256SUMS.asc" "$sums" 2>"$work/sqv.log"); then
      echo "OK: SHA256SUMS is signed by the OpenPGP key $signer (sqv)"
    else
      sed 's/^/  /' "$work/sqv.log"
      echo "FAIL: SHA256SUMS.asc is not a good signature of SHA256SUMS by the key in $(basename "$key")"
      exit 1
    fi
  else
    gpg --batch --quiet --dearmor <"$key" >"$work/key.gpg" 2>/dev/null || cp "$key" "$work/key.gpg"
    if gpgv --keyring "$work/key.gpg" "$dir/SHA256SUMS.asc" "$sums" 2>"$work/gpgv.log"; then
      echo "OK: SHA256SUMS is signed by the OpenPGP key $(sed -n 's/.*using [A-Z]* key \([0-9A-F]*\).*/\1/p' "$work/gpgv.log" | head -n 1) (gpgv)"
    else
      sed 's/^/  /' "$work/gpgv.log"
      echo "FAIL: SHA256SUMS.asc is not a good signature of SHA256SUMS by the key in $(basename "$key")"
      exit 1
    fi
  fi
else
  echo "UNSIGNED: no SHA256SUMS.asc: the files are checked against SHA256SUMS, which proves only that they match the list beside them"
fi

# 2. Each file that is there, against the lists.
names() { sed 's/^[0-9a-f]\{64\}  //' "$1"; }
present=0
check_list() {  # LIST: each named file that DIR holds
  local list=$1 name expected actual
  while IFS= read -r line; do
    expected=${line%%  *}
    name=${line#*  }
    [ -f "$dir/$name" ] || continue
    [ "$name" = SHA256SUMS-contents ] || present=$((present + 1))
    actual=$(sha256sum <"$dir/$name" | cut -d ' ' -f 1)
    if [ "$actual" = "$expected" ]; then echo "OK: $name"; else bad "$name: its sha256 is not the one in $(basename "$list")"; fi
  done <"$list"
}
check_list "$sums"
if [ -f "$contents" ]; then
  if grep -q "  SHA256SUMS-contents$" "$sums" &&
     [ "$(sha256sum <"$contents" | cut -d ' ' -f 1)" = "$(sed -n 's/  SHA256SUMS-contents$//p' "$sums")" ]; then
    check_list "$contents"
  else
    bad "SHA256SUMS-contents is not the one that SHA256SUMS names: its files are not checked"
  fi
fi
mapfile -t unlisted < <(cd "$dir" && find . -type f ! -name SHA256SUMS ! -name SHA256SUMS.asc -printf '%P\n' | LC_ALL=C sort |
  LC_ALL=C comm -23 - <( { names "$sums"; [ ! -f "$contents" ] || names "$contents"; } | LC_ALL=C sort -u))
for name in "${unlisted[@]}"; do echo "note: $name is not a file of this release: left alone"; done
[ "$present" -gt 0 ] || bad "$dir holds no file of the release that SHA256SUMS names"

# 3. Authenticode.
authenticode() {  # WHAT FILE
  local cafile=${ca:-/etc/ssl/certs/ca-certificates.crt}
  rm -f "$work/sig"
  if ! osslsigncode extract-signature -in "$2" -out "$work/sig" >/dev/null 2>&1; then
    echo "UNSIGNED: $1 carries no Authenticode signature"
    unsigned_files+=("$1")
  elif osslsigncode verify -CAfile "$cafile" -in "$2" >"$work/verify.log" 2>&1; then
    signed_files+=("$1")
    echo "OK: $1: Authenticode signature of $(sed -n 's/^[[:space:]]*Subject: //p' "$work/verify.log" | head -n 1), verified against $(basename "$cafile")"
  else
    grep -E 'Error|error|mismatch|Failed|failed' "$work/verify.log" | head -n 4 | sed 's/^/  /'
    bad "$1: its Authenticode signature does not verify against $(basename "$cafile")"
  fi
}
signed_files=()
unsigned_files=()
if command -v osslsigncode >/dev/null && command -v 7z >/dev/null; then
  for setup in "$dir"/quorvel-*-windows-x64-setup.exe; do
    [ -f "$setup" ] || continue
    name=$(basename "$setup")
    authenticode "$name" "$setup"
    mkdir -p "$work/setup" && rm -rf "$work/setup"/*
    if 7z x -y -bso0 -bsp0 -o"$work/setup" "$setup" >/dev/null 2>&1; then
      for inner in quorvel.exe uninstall.exe; do
        [ -f "$work/setup/$inner" ] && authenticode "$inner in $name" "$work/setup/$inner" ||
          bad "$name holds no $inner"
      done
    else
      bad "7-Zip cannot unpack $name"
    fi
  done
  for zip in "$dir"/quorvel-*-windows-x64.zip; do
    [ -f "$zip" ] || continue
    mkdir -p "$work/zip" && rm -rf "$work/zip"/*
    if (cd "$work/zip" && unzip -q "$zip") && exe=$(find "$work/zip" -name quorvel.exe | head -n 1) && [ -n "$exe" ]; then
      authenticode "quorvel.exe in $(basename "$zip")" "$exe"
    else
      bad "$(basename "$zip") holds no quorvel.exe"
    fi
  done
  # A release is signed whole or not at all: a signed setup whose
  # uninstaller is not would meet SmartScreen when Quorvel is removed.
  if [ ${#signed_files[@]} -gt 0 ] && [ ${#unsigned_files[@]} -gt 0 ]; then
    bad "some Windows files are signed and these are not: ${unsigned_files[*]}"
  fi
else
  echo "note: osslsigncode or 7z is missing: the Authenticode signatures are not checked (tools/setup.sh --windows)"
fi

if [ "$failed" -ne 0 ]; then echo "FAIL: $dir is not what the release's lists say"; exit 1; fi
echo "PASS: $present file(s) of the release checked in $dir"
[ -n "$rebuild" ] || exit 0

# 4. The rebuild.
archive=$(find "$dir" -maxdepth 1 -name 'quorvel-*.tar.xz' ! -name 'quorvel_*' | head -n 1)
[ -n "$archive" ] || { echo "FAIL: --rebuild needs the release's source archive, quorvel-<version>.tar.xz, in $dir"; exit 1; }
# git get-tar-commit-id reads the first header alone: xz meets a closed pipe.
commit=$( (xz -dc "$archive" 2>/dev/null || true) | git get-tar-commit-id || true)
[[ $commit =~ ^[0-9a-f]{40}$ ]] ||
  { echo "FAIL: $(basename "$archive") names no commit (it is not git archive's)"; exit 1; }
git -C "$top" cat-file -e "$commit^{commit}" 2>/dev/null ||
  { echo "FAIL: this checkout lacks the release's commit $commit: fetch it first"; exit 1; }
echo "== rebuilding the release of commit ${commit:0:12} in a work tree of it"
clone=$work/quorvel
git -C "$top" worktree add -q --detach "$clone" "$commit"
trap 'git -C "$top" worktree remove --force "$clone" 2>/dev/null; git -C "$top" worktree prune; rm -rf "$work"' EXIT
# The version, from the source archive's name (quorvel-<version>.tar.xz).
version=$(basename "$archive" .tar.xz)
version=${version#quorvel-}
cd "$clone"
started=$SECONDS
step() {  # NAME COMMAND...: one build step, its output in a log, how far it is on standard error
  local name=$1
  shift
  echo "== $name"
  if ! /usr/bin/python3 "$top/tools/progress.py" --log "$work/step.log" "rebuild: $name" "$@" 2>&1; then
    echo "FAIL: the rebuild's step \"$name\" failed"
    return 1
  fi
}
preset_debian=release preset_windows=windows preset_web=web
[ -z "${CI:-}" ] || { preset_debian=ci preset_windows=windows-ci preset_web=web-ci; }
step "the Debian package (twice, under reprotest)" sh -c "tools/setup.sh && cmake --preset $preset_debian &&
  cmake --build --preset $preset_debian && ctest --preset $preset_debian -R '^package_reproducible\$'"
step "the Windows downloads" sh -c "tools/setup.sh --windows &&
  export QUORVEL_QT_WINDOWS=\$(tools/cross-qt.sh windows | tail -n 1) &&
  cmake --preset $preset_windows -DQUORVEL_BUILD_TESTS=OFF && cmake --build --preset $preset_windows --target windows_packages"
step "the web zip" sh -c "tools/setup.sh --web && cmake --preset $preset_web -DQUORVEL_BUILD_TESTS=OFF &&
  cmake --build --preset $preset_web"
release=(./release.sh --from-builds --signatures-from "$dir")
[ -z "$ca" ] || release+=(--ca "$ca")
[ -d "$dir/third-party-source" ] || release+=(--without-third-party-source)
rebuilt=$clone/dist/quorvel-$version
# A release whose own check fails (SHA256SUMS.asc does not fit the rebuilt
# SHA256SUMS) is still compared, to say which files differ.
assembled=1
step "the release, with the published signatures attached" "${release[@]}" || assembled=""
[ -d "$rebuilt" ] || { echo "FAIL: the rebuild made no release folder $rebuilt"; exit 1; }
echo "== the rebuilt files against those in $dir ($((SECONDS - started)) s of building)"
differ=()
while IFS= read -r name; do
  if ! cmp -s "$dir/$name" "$rebuilt/$name"; then differ+=("$name"); else echo "SAME: $name"; fi
done < <(cd "$dir" && find . -type f -printf '%P\n' | LC_ALL=C sort | grep -Fxf <(cd "$rebuilt" && find . -type f -printf '%P\n'))
whole=""
cmp -s <(cd "$dir" && find . -type f -printf '%P\n' | LC_ALL=C sort) <(cd "$rebuilt" && find . -type f -printf '%P\n' | LC_ALL=C sort) && whole=1
for name in "${differ[@]}"; do
  echo "== $name differs: diffoscope's report (its first 200 lines)"
  timeout 400 diffoscope --text "$work/report" "$dir/$name" "$rebuilt/$name" >/dev/null 2>&1 || true
  head -n 200 "$work/report" 2>/dev/null || true
done
[ ${#differ[@]} -eq 0 ] || { echo "FAIL: the rebuilt release differs from $dir in: ${differ[*]}"; exit 1; }
[ -n "$assembled" ] || { echo "FAIL: the rebuilt release did not pass its own check (above)"; exit 1; }
if [ -n "$whole" ]; then
  echo "PASS: the rebuilt release is $dir, every file byte for byte, SHA256SUMS and its signature included"
else
  echo "PASS: every file of the release in $dir is the rebuilt one, byte for byte"
fi
