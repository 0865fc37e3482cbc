#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""The page's face: Liberation Sans cut down to the characters the page
shows, renamed, as WOFF2.

Usage: subset_face.py GLYPHS FAMILY EPOCH COPYRIGHT LICENCE SOURCE=OUT...
  GLYPHS     UTF-8 files of every character the pages may show, joined by
             "|": make_page's glyphs.txt, and the page of the licences and
             sources, which has the same face
  FAMILY     the subset's family name ("Quorvel Sans"): the SIL Open Font
             License 1.1 reserves the name "Liberation" for the original
             font, so a changed one bears another
  EPOCH      the release's time, seconds since 1970 (SOURCE_DATE_EPOCH): the
             faces' modification time, so that their bytes depend on the
             source alone
  COPYRIGHT  Debian's copyright file of the original faces
  LICENCE    written: a note of what the faces are, then COPYRIGHT
  SOURCE=OUT one TrueType face (regular, bold...) and the WOFF2 file made of it
Each face keeps its copyright, licence and version names; its family, style,
full and PostScript names are FAMILY's. The same inputs give the same bytes.
Exit status 0, or 1 with a message when a file cannot be read or written.
"""
import sys

from fontTools import subset

# Seconds from 1904-01-01, the epoch of OpenType's 'head' times, to 1970-01-01.
EPOCH_1904 = 2082844800
# The names a face keeps from the original: copyright, licence, licence URL.
KEPT_NAMES = {0, 13, 14}


def rename(font, family):
    names = font["name"]
    style = names.getDebugName(2) or "Regular"
    version = names.getDebugName(5) or ""
    postscript = family.replace(" ", "") + "-" + style.replace(" ", "")
    names.names = [record for record in names.names if record.nameID in KEPT_NAMES]
    for name_id, text in ((1, family), (2, style), (3, postscript + ";" + version),
                          (4, family + " " + style), (5, version), (6, postscript)):
        names.setName(text, name_id, 3, 1, 0x409)
    return version


def main(argv):
    if len(argv) < 7 or any("=" not in pair for pair in argv[6:]):
        sys.stderr.write(__doc__)
        return 1
    glyphs, family, epoch, copyright_file, licence = argv[1:6]
    try:
        text = ""
        for path in glyphs.split("|"):
            with open(path, encoding="utf-8") as f:
                # Line ends and tabs are drawn by no glyph.
                text += "".join(c for c in f.read() if c >= " ")
        options = subset.Options()
        options.flavor = "woff2"
        # The hints stay: where an engine lays text out in whole pixels a
        # glyph (WebKitGTK), the hinted widths are Arial's, which the
        # window's boxes were made for.
        options.hinting = True
        options.recalc_timestamp = False
        options.name_IDs = ["*"]
        options.name_languages = ["*"]
        options.notdef_outline = True
        # FontForge's own time stamp: not needed, and a time.
        options.drop_tables += ["FFTM"]
        versions = []
        for pair in argv[6:]:
            source, out = pair.split("=", 1)
            font = subset.load_font(source, options)
            subsetter = subset.Subsetter(options)
            subsetter.populate(text=text)
            subsetter.subset(font)
            versions.append(rename(font, family))
            font["head"].modified = int(epoch) + EPOCH_1904
            subset.save_font(font, out, options)
        with open(copyright_file, encoding="utf-8") as f:
            original = f.read()
        with open(licence, "w", encoding="utf-8") as f:
            f.write(
                "%s, the face of Quorvel's web page, is Liberation Sans (version %s, Debian's\n"
                "fonts-liberation2) cut down to the characters the page shows, and renamed:\n"
                "the SIL Open Font License 1.1 reserves the name \"Liberation\" for the\n"
                "original font. Its copyright and licence, as Debian ships them, follow.\n\n%s"
                % (family, versions[0].replace("Version ", ""), original))
    except (OSError, ValueError) as error:
        sys.stderr.write("subset_face.py: %s\n" % error)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
