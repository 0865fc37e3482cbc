#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Names the maintainer of the Debian package in a copy of the tree that is
# to be built: debian/control's Maintainer field, and the sign-off of the
# newest debian/changelog entry (which dpkg writes as the .changes'
# Changed-By), its date kept (the package's time is the entry's). Older
# entries and every other line stay as they are; the name is taken as it is
# written (no character of it is read as a pattern).
# MAINTAINER is a name and an address, "Name <local@domain>", as Debian
# Policy (5.6.2) writes the field: no comma (which would make it a list),
# no "<", ">" or "@" in the name.
# Usage: packaging/set-maintainer.sh TREE 'Name <address>'
#        packaging/set-maintainer.sh --check 'Name <address>'   (checks it alone)
# Exit status 0 when both are written (or, with --check, MAINTAINER is
# good), 1 when TREE's debian/control or debian/changelog has no such line
# or cannot be written, 2 on a wrong usage or a MAINTAINER that is not
# "Name <local@domain>".
set -euo pipefail
me=set-maintainer.sh
[ $# -eq 2 ] && { [ "$1" = --check ] || [ -d "$1" ]; } ||
  { echo "usage: packaging/set-maintainer.sh {TREE | --check} 'Name <address>'" >&2; exit 2; }
tree=$1
maintainer=$2
# < and > are plain characters in a POSIX extended expression.
name='[^<>,@[:space:]]([^<>,@[:cntrl:]]*[^<>,@[:space:]])?'
address='[^<>@[:space:]]+@[^<>@[:space:].]+(\.[^<>@[:space:].]+)+'
good="^$name <$address>\$"
[[ $maintainer =~ $good ]] || { echo "$me: '$maintainer' is not 'Name <local@domain>'" >&2; exit 2; }
[ "$tree" != --check ] || exit 0
control=$tree/debian/control
changelog=$tree/debian/changelog
grep -q '^Maintainer: ' "$control" 2>/dev/null || { echo "$me: $control has no Maintainer field" >&2; exit 1; }
grep -q '^ -- .*>  ' "$changelog" 2>/dev/null || { echo "$me: $changelog has no sign-off" >&2; exit 1; }
export QUORVEL_MAINTAINER=$maintainer
perl -pi -e 's/^Maintainer: .*$/Maintainer: $ENV{QUORVEL_MAINTAINER}/' "$control"
perl -pi -e '$done ||= s/^ -- .*?>  / -- $ENV{QUORVEL_MAINTAINER}  /' "$changelog"
