#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks the resources of the built Windows program, read back with wrestool
(icoutils) as Windows reads them:

- the first icon group is the icon: 32 x 32 first, then the larger sizes,
  every image 16 colours (4 bits a pixel), wholly opaque, and every pixel as
  the icon rule draws it (a red low-pass response on black, scaled by nearest
  neighbour);
- the version information names the product, the version, the file's
  description and the licence;
- the application manifest asks for per-monitor-v2 DPI awareness, the UTF-8
  code page and common controls 6, and names Windows 10 and 11.

Usage: exe_resources.py PROGRAM.exe VERSION SIZE...
Exit status 0 when every check holds, 1 with the failed checks listed.
"""
import struct
import subprocess
import sys
import tempfile
from pathlib import Path

RED = (255, 0, 0)
BLACK = (0, 0, 0)


def is_red(row, col):
    """The 32 x 32 icon rule, rows and columns from 0 at the top left."""
    if row == 3:
        return col <= 20  # pass band
    if row == 4:
        return col <= 21
    if row == 5:
        return 20 <= col <= 22  # knee
    if row == 6:
        return col in (21, 22)
    for k in range(10):  # roll-off, two rows a column
        if row in (7 + 2 * k, 8 + 2 * k):
            return col in (22 + k, 23 + k)
    return False


def wrestool(exe, *args):
    return subprocess.run(["wrestool", *args, str(exe)], check=True,
                          capture_output=True).stdout


def icon_images(ico):
    """(size, bits, colours, pixels[row][col] as RGB, mask bytes) of each
    image of an .ico, in directory order; PNG entries are reported as such."""
    _, kind, count = struct.unpack_from("<HHH", ico, 0)
    if kind != 1:
        raise ValueError("not an icon")
    images = []
    for i in range(count):
        w, h, colours, _, _, bits, length, offset = struct.unpack_from("<BBBBHHII", ico, 6 + 16 * i)
        data = ico[offset:offset + length]
        size = w or 256
        if data[:8] == b"\x89PNG\r\n\x1a\n":
            images.append((size, "png", colours, None, None))
            continue
        header, bw, bh, _, bpp = struct.unpack_from("<IiiHH", data, 0)
        palette_len = 1 << bpp if bpp <= 8 else 0
        palette = [tuple(data[header + 4 * j + 2 - c] for c in range(3))
                   for j in range(palette_len)]
        row_bytes = (bw * bpp + 31) // 32 * 4
        pixels_at = header + 4 * palette_len
        rows = []
        for y in range(bw):  # stored bottom-up
            start = pixels_at + (bw - 1 - y) * row_bytes
            row = []
            for x in range(bw):
                byte = data[start + x * bpp // 8]
                index = (byte >> 4) if x % 2 == 0 else (byte & 0x0F)
                row.append(palette[index] if bpp == 4 else None)
            rows.append(row)
        mask_at = pixels_at + row_bytes * bw
        mask = data[mask_at:mask_at + (bw + 31) // 32 * 4 * bw]
        images.append((size, bpp, colours or palette_len, rows, mask))
    return images


def check_icon(exe, sizes, problems):
    groups = [line for line in wrestool(exe, "-l", "-t", "14").decode().splitlines() if line]
    if not groups:
        problems.append("no icon group")
        return
    with tempfile.TemporaryDirectory() as tmp:
        ico = Path(tmp, "icon.ico")
        # The first group listed is the one Windows shows for the file.
        name = groups[0].split("--name=")[1].split()[0].strip("'")
        ico.write_bytes(wrestool(exe, "-x", "-t", "14", "-n", name))
        images = icon_images(ico.read_bytes())
    found = [image[0] for image in images]
    if found != sizes:
        problems.append(f"icon sizes {found}, expected {sizes} (32 first)")
    for size, bits, colours, rows, mask in images:
        if bits != 4 or colours != 16:
            problems.append(f"icon {size}: {bits} bits, {colours} colours; expected 4 bits, 16 colours")
            continue
        wrong = [(x, y) for y in range(size) for x in range(size)
                 if rows[y][x] != (RED if is_red(y * 32 // size, x * 32 // size) else BLACK)]
        if wrong:
            x, y = wrong[0]
            problems.append(f"icon {size}: {len(wrong)} pixels off the rule, first at "
                            f"({x}, {y}): {rows[y][x]}")
        if any(mask):
            problems.append(f"icon {size}: transparent pixels in the mask")


def version_strings(data):
    """The StringFileInfo values of a VS_VERSIONINFO block."""
    values = {}

    def walk(at, end):
        while at + 6 <= end:
            length, value_len, kind = struct.unpack_from("<HHH", data, at)
            if length == 0:
                break
            key_end = at + 6
            while data[key_end:key_end + 2] != b"\0\0":
                key_end += 2
            key = data[at + 6:key_end].decode("utf-16-le")
            body = (key_end + 2 + 3) & ~3
            if kind == 1 and value_len and key not in ("StringFileInfo", "VarFileInfo"):
                text = data[body:body + 2 * value_len].decode("utf-16-le").rstrip("\0")
                values[key] = text
            elif key in ("VS_VERSION_INFO",):
                walk((body + value_len + 3) & ~3, at + length)
            elif key == "StringFileInfo" or (kind == 1 and not value_len):
                walk(body, at + length)
            at = (at + length + 3) & ~3

    walk(0, len(data))
    return values


def check_version(exe, version, problems):
    values = version_strings(wrestool(exe, "-x", "-t", "16", "--raw"))
    expected = {
        "ProductName": "Quorvel",
        "ProductVersion": version,
        "FileVersion": version,
        "OriginalFilename": "quorvel.exe",
    }
    for key, value in expected.items():
        if values.get(key) != value:
            problems.append(f"version {key}: {values.get(key)!r}, expected {value!r}")
    if "filter" not in values.get("FileDescription", ""):
        problems.append(f"version FileDescription: {values.get('FileDescription')!r}")
    if "GPL-3.0-or-later" not in values.get("LegalCopyright", ""):
        problems.append(f"version LegalCopyright: {values.get('LegalCopyright')!r}")


def check_manifest(exe, problems):
    manifest = wrestool(exe, "-x", "-t", "24", "--raw").decode("utf-8", "replace")
    for needle, what in [
        ("<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">PerMonitorV2<",
         "per-monitor-v2 DPI awareness"),
        ("<activeCodePage xmlns=\"http://schemas.microsoft.com/SMI/2019/WindowsSettings\">UTF-8<",
         "the UTF-8 code page"),
        ("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"", "common controls 6"),
        ("<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>", "Windows 10 and 11"),
    ]:
        if needle not in manifest:
            problems.append(f"manifest: no {what}")


def main():
    if len(sys.argv) < 4:
        print(__doc__.strip().splitlines()[-2], file=sys.stderr)
        return 2
    exe, version, sizes = Path(sys.argv[1]), sys.argv[2], [int(s) for s in sys.argv[3:]]
    problems = []
    check_icon(exe, sizes, problems)
    check_version(exe, version, problems)
    check_manifest(exe, problems)
    for problem in problems:
        print(f"FAIL {exe.name}: {problem}")
    if not problems:
        print(f"{exe.name}: icon {sizes} by the rule, version {version}, manifest as asked")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
