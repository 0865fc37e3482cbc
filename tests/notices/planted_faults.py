#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""The notices' check fails on each fault planted in a scratch copy of a
download's real notices, and passes on the copy left as it is.

  planted_faults.py windows ARGS...   (the arguments of check_notices.py windows)
  planted_faults.py web ARGS...       (the arguments of check_notices.py web)

Windows faults: FreeType's section dropped from the notices alone; FreeType
dropped from the notices, the list of components and the bill of materials
alike, as a generator that forgot it would write them (only the program's
symbols can tell); libjpeg's symbols added to the program's symbols, as if
one more bundled library were linked with no notice.
Web faults: the page with no link to its licences; the notices' page left
out of the service worker's list; the notices' page with one component's
section dropped.
Each fault must be caught by the problem that names it, not by another.
Prints each fault with the problem the check found; exit status 0 when the
check passes on the real copy and fails on every fault, 1 otherwise.
"""
import copy
import json
import os
import re
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_notices  # noqa: E402


def drop_section(notices, title_start, components):
    """The notices without one component's index line and section."""
    number = next(i for i, c in enumerate(components, 1) if c["name"].startswith(title_start))
    lines = notices.split("\n")
    out, skipping = [], False
    for line in lines:
        if re.match(rf"^ *{number}\. ", line) and "  [" in line:
            continue
        if re.match(rf"^{number}\. {re.escape(title_start)}", line):
            skipping = True
            out.pop()  # the rule above the section
            continue
        if skipping and line.startswith("-" * 72):
            skipping = False
        if not skipping:
            out.append(line)
    return "\n".join(out)


def drop_page_section(page, title_start, components):
    """The notices' page without one component's index item and section."""
    component = next(c for c in components if c["name"].startswith(title_start))
    anchor = re.escape(f"c-{component['id']}")
    page, items = re.subn(rf'<li><a href="#{anchor}">.*?</li>\n', "", page)
    page, sections = re.subn(rf'<section id="{anchor}" .*?</section>\n', "", page, flags=re.S)
    if (items, sections) != (1, 1):
        raise SystemExit(f"FAIL: the page has {items} index items and {sections} sections of "
                         f"{component['name']}, not one of each")
    return page


def write(folder, name, data):
    path = os.path.join(folder, name)
    with open(path, "w", encoding="utf-8") as stream:
        stream.write(json.dumps(data) if not isinstance(data, str) else data)
    return path


def windows_faults(args, work):
    components = check_notices.load(args.components)
    notices = check_notices.load(args.notices)
    bom = check_notices.load(args.bom)
    symbols = check_notices.load(args.symbols).split() if args.symbols else check_notices.nm_symbols(args.exe)
    base = dict(vars(args), symbols=write(work, "symbols", "\n".join(symbols)))
    faults = []

    faults.append(("FreeType's section dropped from the notices", "Freetype 2 2",
                   dict(base, notices=write(work, "n1", drop_section(notices, "Freetype 2", components)))))

    gone = [c for c in components if c["id"] != "qt-freetype"]
    bom_gone = copy.deepcopy(bom)
    bom_gone["components"] = [c for c in bom_gone["components"] if c["bom-ref"] != "qt-freetype"]
    faults.append(("FreeType forgotten in the notices, the components and the bill of materials",
                   "qt-freetype is inside",
                   dict(base, components=write(work, "c2.json", gone), bom=write(work, "b2.json", bom_gone),
                        notices=write(work, "n2", drop_section(notices, "Freetype 2", components)))))

    faults.append(("libjpeg linked too, with no notice", "qt-libjpeg is inside",
                   dict(base, symbols=write(work, "s3", "\n".join(
                       symbols + ["jpeg_CreateDecompress", "jpeg_read_header"])))))
    return base, faults


def web_faults(args, work):
    site = os.path.join(work, "site")
    shutil.copytree(args.site, site)
    base = dict(vars(args), site=site)
    faults = []

    def site_with(name, edit):
        folder = os.path.join(work, f"site-{len(faults)}")
        shutil.copytree(args.site, folder)
        path = os.path.join(folder, name)
        with open(path, encoding="utf-8") as stream:
            text = stream.read()
        with open(path, "w", encoding="utf-8") as stream:
            stream.write(edit(text))
        return folder

    faults.append(("the page with no link to its licences", "does not link",
                   dict(base, site=site_with("index.html", lambda t: re.sub(
                       r' ?<a href="licenze\.html">Licenze e sorgenti</a>\.?', "", t)))))
    faults.append(("the notices' page not in the service worker's list", "service worker",
                   dict(base, site=site_with("sw.js", lambda t: re.sub(
                       r'\n *"licenze\.html": "[0-9a-f]*",', "", t)))))
    components = check_notices.load(args.components)
    notices = check_notices.load(args.notices)
    faults.append(("musl's section dropped from the notices' page", "musl libc",
                   dict(base, notices=write(work, os.path.basename(args.notices),
                                            drop_page_section(notices, "musl", components)))))
    return base, faults


def main(argv):
    kind = argv[1]
    args = check_notices.parser().parse_args(argv[1:])
    with tempfile.TemporaryDirectory() as work:
        base, faults = (windows_faults if kind == "windows" else web_faults)(args, work)
        failed = False
        clean = check_notices.problems_of(argparse_namespace(base))
        if clean:
            print(f"FAIL: the check finds problems in the untouched copy: {clean}")
            failed = True
        for name, expected, fault in faults:
            problems = check_notices.problems_of(argparse_namespace(fault))
            hit = next((p for p in problems if expected in p), None)
            if hit:
                print(f"caught: {name}: {hit[:200]}")
            else:
                print(f"FAIL: not caught: {name} (no problem says {expected!r}; found {problems})")
                failed = True
    print("FAIL" if failed else f"PASS: each of the {len(faults)} planted faults is caught")
    return 1 if failed else 0


def argparse_namespace(values):
    import argparse
    return argparse.Namespace(**values)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
