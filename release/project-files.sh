#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# The project's files in a source tree: what a build or a test left there
# (the build trees of CMake's presets in build/, what dpkg-buildpackage
# leaves, dist/: everything the .gitignore files name) stays out.
#  - In a git checkout: the files git knows, committed or new, never ignored.
#  - In a tree that is not a checkout (a release's source archive or the
#    source package, unpacked): every file that the tree's .gitignore files do
#    not ignore. The matching is git's own: git runs on the tree with an empty
#    scratch repository of its own, so the tree needs no repository, only the
#    git program.
# In both, no git configuration of the user's or the machine's takes part (a
# user's own ignore file would leave the project's files out).
# Usage: release/project-files.sh SOURCE_DIR
# Prints the paths, relative to SOURCE_DIR, each ended by a NUL, in git's
# order. Exit status 0 when listed, 1 when git fails or is missing, 2 on a
# wrong usage.
set -euo pipefail
[ $# -eq 1 ] && [ -d "$1" ] || { echo "usage: release/project-files.sh SOURCE_DIR" >&2; exit 2; }
source=$(cd "$1" && pwd -P)
command -v git >/dev/null || { echo "project-files.sh: git is missing (tools/setup.sh installs it)" >&2; exit 1; }
export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null
git=(git -c core.excludesFile=/dev/null)
if [ "$(git -C "$source" rev-parse --show-toplevel 2>/dev/null)" = "$source" ]; then
  "${git[@]}" -C "$source" ls-files -z --cached --others --exclude-standard
else
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  git init -q --bare "$scratch/git"
  "${git[@]}" --git-dir="$scratch/git" --work-tree="$source" -C "$source" \
    ls-files -z --others --exclude-standard
fi
