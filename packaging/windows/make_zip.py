#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes the portable zip, whose bytes depend on the files' contents alone.

Usage: make_zip.py ZIP EPOCH FOLDER FILE...

ZIP holds an entry for FOLDER, then each FILE as FOLDER/<its name>, in the
order given. Every entry is dated EPOCH (seconds since 1970-01-01 00:00 UTC),
written as that time of day in UTC; files have mode 0644 and the folder 0755,
as made on Unix; no entry has an extra field (no owner, no second time), so
that neither the builder's user, umask and time zone nor the files' times
show. The files are deflated at level 9.
Exit status 0, or 1 with a message when a file cannot be read or written.
"""
import os
import sys
import time
import zipfile


def entry(name, epoch, mode):
    info = zipfile.ZipInfo(name, date_time=time.gmtime(epoch)[:6])
    info.create_system = 3  # Unix, whatever the building machine
    info.external_attr = mode << 16
    return info


def main(argv):
    if len(argv) < 5:
        sys.exit(__doc__)
    path, epoch, folder, files = argv[1], int(argv[2]), argv[3], argv[4:]
    try:
        with zipfile.ZipFile(path, "w") as archive:
            folder_entry = entry(folder + "/", epoch, 0o40755)
            folder_entry.external_attr |= 0x10  # MS-DOS directory flag
            archive.writestr(folder_entry, b"")
            for file in files:
                with open(file, "rb") as stream:
                    data = stream.read()
                archive.writestr(entry(f"{folder}/{os.path.basename(file)}", epoch, 0o100644),
                                 data, compress_type=zipfile.ZIP_DEFLATED, compresslevel=9)
    except OSError as error:
        sys.exit(f"make_zip.py: {error}")


if __name__ == "__main__":
    main(sys.argv)
