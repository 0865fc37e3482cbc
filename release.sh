#!/bin/sh
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Makes the release of the current commit: release/release.py, whose header
# tells what it makes, its options and its exit statuses.
exec /usr/bin/python3 "$(dirname "$0")/release/release.py" "$@"
