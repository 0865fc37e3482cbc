#!/bin/sh
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# The former name of release/verify.py, which checks a release and rebuilds
# it (its header tells how; the same options and exit statuses), kept for
# the callers that still use it.
exec /usr/bin/python3 "$(dirname "$0")/verify.py" "$@"
