# shellcheck shell=bash
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Sourced by the tests of release.sh that must not build: with $source (a
# git checkout) and $work (the test's scratch folder) set, makes $clone, a
# scratch clone of $source with $source's release.sh and release/*.py (the
# release's program, as this checkout has them) committed there and
# the project's build scripts (tools/setup.sh, windows.sh, web.sh) replaced
# by stand-ins, and $work/bin, where cmake, ctest and ninja are stand-ins
# too (put it first on PATH). Each stand-in notes its call in $work/built
# and fails. gitc runs git in $clone as a test user.
: "${source:?the checkout to clone}" "${work:?the scratch folder}"
clone=$work/clone
git clone -q --no-local "$source" "$clone"
gitc() { git -C "$clone" -c user.name=test -c user.email=test@example.invalid "$@"; }
mkdir "$work/bin"
stand_in='#!/bin/sh
echo "$0 $*" >>"'"$work"'/built"
exit 1
'
for tool in cmake ctest ninja; do
  printf '%s' "$stand_in" >"$work/bin/$tool"
  chmod +x "$work/bin/$tool"
done
cp "$source/release.sh" "$clone/release.sh"
cp "$source"/release/*.py "$clone/release/"
for script in tools/setup.sh windows.sh web.sh; do
  printf '%s' "$stand_in" >"$clone/$script"
done
gitc add release.sh release tools/setup.sh windows.sh web.sh
gitc commit -q -m "release.sh under test, with stand-ins for the builds"
