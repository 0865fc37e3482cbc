#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes a download's zip, whose bytes depend on the files' contents alone.

Usage: make_zip.py ZIP EPOCH FOLDER FILE...

The one maker of the project's zips (the Windows program's and the web
page's). ZIP holds an entry for FOLDER, then each FILE as FOLDER/<its name>,
in the order given; a FILE that is a folder stands for the files in it (not
in its subfolders, of which it must have none), in the C locale's order of
their names. Every entry is dated EPOCH (seconds since 1970-01-01 00:00 UTC),
written as that time of day in UTC; files have mode 0644 and the folder 0755,
as made on Unix; no entry has an extra field (no owner, no second time), so
that neither the builder's user, umask and time zone nor the files' times
show. The files are deflated at level 9.
ZIP is written whole or not at all (through ZIP.partial).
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


def members(files):
    """The files to zip: FILE arguments, folders opened into their files."""
    for file in files:
        if not os.path.isdir(file):
            yield file
            continue
        for name in sorted(os.listdir(file), key=os.fsencode):
            path = os.path.join(file, name)
            if not os.path.isfile(path):
                raise OSError(f"{path}: not a file (a folder's files alone are zipped)")
            yield path


def main(argv):
    if len(argv) < 5:
        sys.exit(__doc__)
    path, epoch, folder, files = argv[1], int(argv[2]), argv[3], argv[4:]
    partial = path + ".partial"
    try:
        with zipfile.ZipFile(partial, "w") as archive:
            folder_entry = entry(folder + "/", epoch, 0o40755)
            folder_entry.external_attr |= 0x10  # MS-DOS directory flag
            archive.writestr(folder_entry, b"")
            for file in members(files):
                with open(file, "rb") as stream:
                    data = stream.read()
                archive.writestr(entry(f"{folder}/{os.path.basename(file)}", epoch, 0o100644),
                                 data, compress_type=zipfile.ZIP_DEFLATED, compresslevel=9)
        os.replace(partial, path)
    except OSError as error:
        if os.path.exists(partial):
            os.remove(partial)
        sys.exit(f"make_zip.py: {error}")


if __name__ == "__main__":
    main(sys.argv)
