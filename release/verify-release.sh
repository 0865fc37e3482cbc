#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Checks the files of one Quorvel release that DIR holds: all of them, or any
# part (the setup alone with SHA256SUMS and its signature, a zip, the files
# unpacked from one, an installed quorvel.exe put beside them), through
# release/verify_release.py, whose header tells each check:
#   - SHA256SUMS.asc must be a good OpenPGP signature of SHA256SUMS by the
#     key of --key (sqv, or gpgv where sqv is missing); its signing time is
#     read from it;
#   - each file of DIR that SHA256SUMS names must have its sha256, each file
#     in the folder of an unpacked download must be one that the signed
#     SHA256SUMS-contents names, with its sha256; any other file is a
#     warning; the lists and the key alone are not files of the release;
#   - only plain relative names inside DIR are read: a list's line with
#     "..", an absolute name, a backslash or a control character fails, by
#     its number; a symbolic link anywhere in DIR fails, never followed;
#   - the names in SHA256SUMS give one version, which --version must be;
#   - a download is unpacked (within caps) or parsed only once its sha256
#     has matched;
#   - each Windows program file (the setup, quorvel.exe and uninstall.exe
#     inside it, quorvel.exe in the zip, an unpacked one) must carry one
#     SHA-256 Authenticode signature by the --signer certificate (a PEM or
#     DER file, or its SHA-256 fingerprint), chaining to --ca (by default
#     the system's store); without --signer, all of one signer or none;
#   - names from DIR are printed escaped: none of their control characters
#     reaches the terminal.
# The last line is the verdict, PASS:, FAIL: or UNAUTHENTICATED:, naming the
# version, the signing time of SHA256SUMS.asc, and the count of warnings.
# --rebuild then builds the release again from its source, in a work tree
# of this checkout (git worktree) at the release's commit (read from DIR's
# source archive, which must be there): the Debian package, the Windows and
# the web downloads, with the signatures taken out of DIR's files and
# attached to the rebuilt ones (release.sh --signatures-from), and demands
# that every file of DIR is the rebuilt one byte for byte; when DIR holds
# the whole release, its SHA256SUMS must be the rebuilt one and
# SHA256SUMS.asc must check against it. Where a file differs, diffoscope
# says how. It runs only after DIR has passed with --key (status 0): the
# rebuild of a folder that nothing authenticated proves nothing, and is not
# made.
# Usage: release/verify-release.sh [--key CERT] [--signer CERT|SHA256-FINGERPRINT]
#          [--ca FILE] [--version V] [--rebuild] DIR
# Exit status: 0 every check passed and every file checked is authenticated
# (by --key's signature of the lists, which name every file); 1 a check
# failed; 2 a wrong usage (--ca without --signer among them: a CA alone pins
# nothing); 3 every sha256 matched but nothing was authenticated (no --key),
# which the last line says.
set -euo pipefail
usage() {
  echo "usage: release/verify-release.sh [--key CERT] [--signer CERT|SHA256-FINGERPRINT] [--ca FILE] [--version V] [--rebuild] DIR" >&2
  exit 2
}
ca="" rebuild="" dir=""
checks=()
while [ $# -gt 0 ]; do
  case $1 in
    --key|--signer|--ca|--version)
      [ $# -ge 2 ] || usage
      [ "$1" != --ca ] || ca=$2
      checks+=("$1" "$2"); shift 2 ;;
    --rebuild) rebuild=1; shift ;;
    -*) usage ;;
    *) [ -z "$dir" ] || usage; dir=$1; shift ;;
  esac
done
[ -n "$dir" ] || usage
checks+=(-- "$dir")
top=$(cd "$(dirname "$0")/.." && pwd)
[ -n "$rebuild" ] || exec /usr/bin/python3 "$top/release/verify_release.py" "${checks[@]}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
/usr/bin/python3 "$top/release/verify_release.py" --facts "$work/facts" "${checks[@]}" || status=$?
case $status in
  0) ;;
  3) echo "UNAUTHENTICATED: quorvel $(sed -n 's/^version=//p' "$work/facts"): not rebuilt: the rebuild of a folder that nothing authenticated proves nothing (give the publisher's key with --key)"; exit 3 ;;
  *) exit "$status" ;;
esac
version=$(sed -n 's/^version=//p' "$work/facts")
signed=$(sed -n 's/^signed=//p' "$work/facts")
dir=$(realpath -e -- "$dir")

# 4. The rebuild.
archive=$dir/quorvel-$version.tar.xz
[ -f "$archive" ] || { echo "FAIL: --rebuild needs the release's source archive, quorvel-$version.tar.xz, in the folder"; exit 1; }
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
[ -z "$ca" ] || release+=(--ca "$(realpath -e -- "$ca")")
# The rebuild's own check pins the signer that the published signatures
# name; that they are the publisher's was proved above, with --signer.
[ -d "$dir/third-party-source" ] || release+=(--without-third-party-source)
rebuilt=$clone/dist/quorvel-$version
# A release whose own check fails (SHA256SUMS.asc does not fit the rebuilt
# SHA256SUMS) is still compared, to say which files differ: release.sh
# leaves it as quorvel-<version>.rejected.
assembled=1
step "the release, with the published signatures attached" "${release[@]}" || assembled=""
[ -n "$assembled" ] || [ ! -d "$rebuilt.rejected" ] || rebuilt=$rebuilt.rejected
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
# The signature counts as rebuilt only where it is there and the rebuilt
# SHA256SUMS, the same bytes as DIR's, is what it signs.
if [ -n "$whole" ] && [ -f "$dir/SHA256SUMS.asc" ]; then
  echo "PASS: quorvel $version, SHA256SUMS signed $signed: the rebuilt release is the folder, every file byte for byte, SHA256SUMS and its signature included"
else
  echo "PASS: quorvel $version, SHA256SUMS signed $signed: every file of the release in the folder is the rebuilt one, byte for byte"
fi
