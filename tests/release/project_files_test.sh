#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# release/project-files.sh leaves build trees out, in a git checkout and
# outside one (a tree unpacked from the source archive, where reuse lint once
# counted the build tree in build/ and the package's copy had no git to ask).
# A scratch tree with the project's .gitignore holds a few of the project's
# files and what the builds leave: a CMake preset's build tree, a debhelper
# build tree and debian/'s leftovers, what dpkg-source -x leaves (.pc/), a
# release folder, Python's cache. Its listing must be exactly the project's
# files:
#   - in the tree as it is, no repository anywhere above it;
#   - in the tree made a git checkout, with two of the files not yet added;
#   - in both, with a user's git configuration and ignore file that ignore
#     *.cpp (the project's files do not depend on a user's settings).
# Then the listing of SOURCE_DIR itself holds CMakeLists.txt and, when
# BUILD_DIR is a folder inside SOURCE_DIR (build/<preset>), no file of it.
# Usage: project_files_test.sh SOURCE_DIR BUILD_DIR
# Exit status 0 when every case holds, 1 when one fails.
set -euo pipefail
source=$(cd "$1" && pwd -P)
build=$(cd "$2" && pwd -P)
list=$source/release/project-files.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

project=(.gitignore CMakeLists.txt debian/rules debian/source/format docs/build.md
         tools/build.sh core/design.cpp)
leftovers=(build/ci/CMakeCache.txt build/ci/core/design.cpp.o
           obj-x86_64-linux-gnu/CMakeCache.txt debian/.debhelper/generated/quorvel/installed-by-dh_install
           debian/quorvel/usr/bin/quorvel debian/tmp/usr/bin/quorvel debian/files
           debian/quorvel.substvars debian/debhelper-build-stamp
           dist/quorvel-1.0.0/SHA256SUMS tools/__pycache__/notices.cpython-311.pyc .pc/applied-patches)

# tree DIR: the scratch tree.
tree() {
  mkdir -p "$1"
  cp "$source/.gitignore" "$1/"
  local file
  for file in "${project[@]:1}" "${leftovers[@]}"; do
    mkdir -p "$1/$(dirname "$file")"
    echo "$file" >"$1/$file"
  done
}
# check NAME DIR [ENV...]: DIR's listing is exactly the project's files.
check() {
  local name=$1 dir=$2
  shift 2
  if ! env "$@" "$list" "$dir" >"$work/out" 2>"$work/err"; then
    echo "FAIL: $name: project-files.sh failed: $(cat "$work/err")"; failed=1; return
  fi
  if diff <(tr '\0' '\n' <"$work/out" | LC_ALL=C sort) <(printf '%s\n' "${project[@]}" | LC_ALL=C sort); then
    echo "PASS: $name: the project's ${#project[@]} files, none of the ${#leftovers[@]} left by builds"
  else
    echo "FAIL: $name: the listing is not the project's files (< listed, > the project's)"; failed=1
  fi
}

mkdir -p "$work/home/.config/git"
echo '*.cpp' >"$work/home/.config/git/ignore"
printf '[core]\n\texcludesFile = %s\n' "$work/home/.config/git/ignore" >"$work/home/.gitconfig"
user=(HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config")

# Outside any repository: $work is made under TMPDIR, checked here.
tree "$work/plain"
if git -C "$work/plain" rev-parse --show-toplevel >/dev/null 2>&1; then
  echo "FAIL: the scratch folder $work is inside a git checkout; set TMPDIR elsewhere"; exit 1
fi
check "not a checkout" "$work/plain"
check "not a checkout, a user's ignore file" "$work/plain" "${user[@]}"

tree "$work/checkout"
git init -q "$work/checkout"
(cd "$work/checkout" && git add -- "${project[@]:0:5}")
check "a git checkout, two files not added" "$work/checkout"
check "a git checkout, a user's ignore file" "$work/checkout" "${user[@]}"

"$list" "$source" | tr '\0' '\n' >"$work/source"
grep -qx CMakeLists.txt "$work/source" ||
  { echo "FAIL: the listing of $source lacks CMakeLists.txt"; failed=1; }
case $build in
  "$source"/?*)
    inside=${build#"$source"/}
    if grep -q "^$inside/" "$work/source"; then
      echo "FAIL: the listing of $source holds files of the build tree $inside:"
      grep "^$inside/" "$work/source" | head -n 5; failed=1
    else
      echo "PASS: the listing of $source: $(wc -l <"$work/source") files, none in the build tree $inside"
    fi ;;
  *) echo "PASS: the listing of $source: $(wc -l <"$work/source") files (the build tree is outside it)" ;;
esac
exit "$failed"
